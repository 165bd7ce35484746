// Parsing the program's command line.
#include "app/CTallywickCLI.h"

namespace tallywick::app
{

void CTallywickCLI::ParseCommandLine(const std::vector<std::string>& arguments)
{
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // A lone "/" or "-" is a flag with an empty name; an empty argument is a plain parameter.
        const bool isFlag = !argument.empty() && (argument[0] == '/' || argument[0] == '-');
        // isLast is true only for the final argument; this class's ParseParam ignores it.
        ParseParam(isFlag ? argument.substr(1) : argument, isFlag, i + 1 == arguments.size());
    }
}

void CTallywickCLI::ParseParam(const std::string& parameter, bool isFlag, bool /*isLast*/)
{
    ParseBaseParam(parameter, isFlag);
    // The whole flag must be "s" or "S": "-s" and "/S" set the switch, "-start" does not.
    if (isFlag && (parameter == "s" || parameter == "S"))
        m_startupSwitch = 1;
}

void CTallywickCLI::ParseBaseParam(const std::string& parameter, bool isFlag)
{
    // Only the first plain parameter is kept: for "a.log b.log" the file name is "a.log". Flags
    // never fill it.
    if (!isFlag && m_fileName.empty())
        m_fileName = parameter;
}

} // namespace tallywick::app
