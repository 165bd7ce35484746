// The program's command line: the base rules (the first plain parameter names a file) and the start-up
// switch "s", given when the program is started at log-on.
#pragma once

#include <string>
#include <vector>

namespace tallywick::app
{

class CTallywickCLI
{
public:
    CTallywickCLI() = default;
    virtual ~CTallywickCLI() = default;

    // Hands every argument (without the program name) to ParseParam: a leading "/" or "-" makes it a flag,
    // given without that character.
    void ParseCommandLine(const std::vector<std::string>& arguments);
    // The base handling first, then: a flag that equals "s" in either case sets the start-up switch.
    virtual void ParseParam(const std::string& parameter, bool isFlag, bool isLast);

    int GetStartupSwitch() const { return m_startupSwitch; }
    // The first parameter that is not a flag; empty when none.
    const std::string& GetFileName() const { return m_fileName; }

private:
    void ParseBaseParam(const std::string& parameter, bool isFlag);

    std::string m_fileName;
    int m_startupSwitch = 0;
};

} // namespace tallywick::app
