// The monthly report sent on by mail: a MIME message with a short text and the report's files attached,
// handed to the system's mail program (sendmail -t, which reads the recipients from the message). Nothing
// is sent unless a recipient is configured.
#pragma once

#include <string>
#include <vector>

namespace tallywick::tools
{

class ReportMail
{
public:
    // The program that takes the message; TALLYWICK_SENDMAIL names another (tests use a script of their own).
    static std::string Program();
    // Addresses separated by commas, each local@domain with no blank, comma, angle bracket or line break in
    // it (a line break would add headers of its own to the message).
    static bool ValidRecipients(const std::string& recipients);
    // The whole message: headers, the text, then every file attached in base64.
    static std::string Message(const std::string& recipients, const std::string& subject,
                               const std::string& text, const std::vector<std::string>& files,
                               std::string* error);
    // Starts the program with -t -oi and writes the message to it; false with why when it could not be
    // started, a file could not be read, or the program failed.
    static bool Send(const std::string& recipients, const std::string& subject, const std::string& text,
                     const std::vector<std::string>& files, std::string* error);
};

} // namespace tallywick::tools
