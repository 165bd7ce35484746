// An X server of the test's own (Xvfb) for driving real windows of our programs from outside, as a person
// would (xdotool): started on the first free display of a list that takes a client, stopped with the test.
#pragma once

#include "ChildProgram.h"

#include <memory>
#include <string>

namespace tallywick::test
{

class XvfbDisplay
{
public:
    // Tries the displays named in $TALLYWICK_TEST_DISPLAYS (numbers separated by blanks), else
    // defaultDisplays, until one starts; Running() says whether one did, WhyNot() why not.
    explicit XvfbDisplay(const std::string& defaultDisplays);
    ~XvfbDisplay();
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    bool Running() const { return m_server != nullptr; }
    const std::string& WhyNot() const { return m_whyNot; }
    // ":N", for DISPLAY.
    const std::string& Name() const { return m_name; }

    // Runs xdotool with the arguments on this display: its exit code, its output in output.
    int XDoTool(const std::vector<std::string>& arguments, std::string* output = nullptr) const;
    // The visible windows whose title matches the regular expression (xdotool's --name), as X window ids.
    std::vector<std::string> VisibleWindows(const std::string& titlePattern) const;

private:
    static void Stop(ChildProgram& server);

    std::unique_ptr<ChildProgram> m_server;
    std::string m_name;
    std::string m_whyNot;
};

} // namespace tallywick::test
