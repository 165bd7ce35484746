// Sending the report by mail.
#include "tools/tallyctl/ReportMail.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace tallywick::tools
{

namespace
{

// Each 3 bytes become 4 digits from their 24 bits, 6 bits a digit; a last group of 1 or 2 bytes is
// padded with '=': "Ma" gives 0x4D6100, digits 19, 22 and 4, then '=', which is "TWE=".
std::string Base64(const std::string& data)
{
    static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t column = 0;
    for (size_t i = 0; i < data.size(); i += 3) {
        const unsigned a = static_cast<unsigned char>(data[i]);
        const unsigned b = i + 1 < data.size() ? static_cast<unsigned char>(data[i + 1]) : 0;
        const unsigned c = i + 2 < data.size() ? static_cast<unsigned char>(data[i + 2]) : 0;
        const unsigned n = (a << 16) | (b << 8) | c;
        out += kDigits[(n >> 18) & 63];
        out += kDigits[(n >> 12) & 63];
        out += i + 1 < data.size() ? kDigits[(n >> 6) & 63] : '=';
        out += i + 2 < data.size() ? kDigits[n & 63] : '=';
        // Lines of 76 characters at most, as mail wants them.
        if ((column += 4) == 76) {
            // Nineteen groups of four make a full line.
            out += "\r\n";
            column = 0;
        }
    }
    // The last, shorter line also ends in CRLF; empty data gives an empty text.
    if (column)
        out += "\r\n";
    return out;
}

// The part after the last '/', or the whole path when it has none; a path ending in '/' gives an
// empty name.
std::string BaseName(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A file name in a header: printable ASCII without quotes or backslashes, the rest replaced.
std::string HeaderSafe(const std::string& text)
{
    std::string out;
    // Each byte outside printable ASCII becomes its own '_', so a two-byte UTF-8 letter gives
    // "__"; this also keeps line breaks out of the Subject header.
    for (char c : text)
        out += (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') ? c : '_';
    return out;
}

// By the name's ending, case-sensitive: "report.PDF" and a name that is only ".pdf" both get
// application/octet-stream.
std::string TypeOf(const std::string& name)
{
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".pdf") == 0)
        return "application/pdf";
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".csv") == 0)
        return "text/csv";
    return "application/octet-stream";
}

} // namespace

std::string ReportMail::Program()
{
    // The variable counts only when it is set and not empty.
    const char* named = std::getenv("TALLYWICK_SENDMAIL");
    return named && *named ? named : "/usr/sbin/sendmail";
}

bool ReportMail::ValidRecipients(const std::string& recipients)
{
    // getline splits at each comma and yields no piece after a trailing one, so "a@b," passes the
    // loop with one address and is refused by the check of the last character; an empty piece, as
    // in "a@b,,c@d", has no '@' and fails.
    std::stringstream list(recipients);
    int count = 0;
    for (std::string address; std::getline(list, address, ',');) {
        const size_t at = address.find('@');
        // Exactly one '@', neither first nor last.
        if (at == 0 || at == std::string::npos || at + 1 == address.size() ||
            address.find('@', at + 1) != std::string::npos)
            return false;
        for (char c : address)
            if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F || c == '<' || c == '>' || c == '"')
                return false;
        ++count;
    }
    return count > 0 && recipients.back() != ',';
}

std::string ReportMail::Message(const std::string& recipients, const std::string& subject,
                                const std::string& text, const std::vector<std::string>& files,
                                std::string* error)
{
    std::random_device random;
    // Two random numbers in the boundary make it unlikely to occur in the text or in an
    // attachment.
    const std::string boundary = "tallywick-" + std::to_string(random()) + std::to_string(random());
    // Only the subject goes through HeaderSafe; the recipients are put in as given, which is why
    // Send checks them before it calls Message.
    std::string message =
        "To: " + recipients + "\r\nSubject: " + HeaderSafe(subject) +
        "\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n--" +
        boundary + "\r\nContent-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n" +
        text + "\r\n";
    for (const std::string& path : files) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream content;
        // A file that cannot be opened or read stops the whole message: an empty text is returned
        // and error, when given, names the file.
        if (!in || !(content << in.rdbuf())) {
            if (error)
                *error = "cannot read " + path;
            return {};
        }
        const std::string name = HeaderSafe(BaseName(path));
        message += "--" + boundary + "\r\nContent-Type: " + TypeOf(name) + "; name=\"" + name +
                   "\"\r\nContent-Disposition: attachment; filename=\"" + name +
                   "\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" + Base64(content.str());
    }
    return message + "--" + boundary + "--\r\n";
}

bool ReportMail::Send(const std::string& recipients, const std::string& subject, const std::string& text,
                      const std::vector<std::string>& files, std::string* error)
{
    // The message, with every file read, is made before any program starts, so a missing
    // attachment sends nothing.
    if (!ValidRecipients(recipients)) {
        *error = "not a list of mail addresses: \"" + recipients + "\"";
        return false;
    }
    const std::string message = Message(recipients, subject, text, files, error);
    if (message.empty())
        return false;
    const std::string program = Program();
    int pipeFds[2];
    // Both ends close on exec; dup2 makes the child's standard input a copy without that flag, so
    // the mail program keeps only its input and sees its end once this process closes the write
    // end.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        *error = std::strerror(errno);
        return false;
    }
    const pid_t child = ::fork();
    if (child < 0) {
        *error = std::strerror(errno);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        return false;
    }
    if (child == 0) {
        ::dup2(pipeFds[0], 0);
        // -t takes the recipients from the To header and -oi keeps a line of a single dot from
        // ending the input; if execv fails the child exits with 127, which is reported below as
        // not started.
        const char* arguments[] = {program.c_str(), "-t", "-oi", nullptr};
        ::execv(program.c_str(), const_cast<char* const*>(arguments));
        ::_exit(127);
    }
    ::close(pipeFds[0]);
    // A mail program that ends early must not end this one by SIGPIPE.
    struct sigaction ignore {
    }, previous{};
    // With SIGPIPE ignored, a write to a program that has ended fails with an error instead; the
    // previous handling is restored after the write end is closed.
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &previous);
    bool written = true;
    // Short writes go on from where they stopped and EINTR is retried; any other failure ends the
    // loop with written false, but the child is still waited for.
    for (size_t at = 0; at < message.size();) {
        const ssize_t n = ::write(pipeFds[1], message.data() + at, message.size() - at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            written = false;
            break;
        }
        at += static_cast<size_t>(n);
    }
    ::close(pipeFds[1]);
    ::sigaction(SIGPIPE, &previous, nullptr);
    int status = 0;
    // waitpid is repeated when a signal breaks it, so the child is always reaped.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // The exit status is judged before written, so a program that could not be started reports
    // that and not a short message; one ended by a signal shows 128 plus its number, SIGKILL as
    // 137.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        *error = program +
                 (WIFEXITED(status) && WEXITSTATUS(status) == 127
                      ? " could not be started"
                      : " failed (status " +
                            std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)) +
                            ")");
        return false;
    }
    // A program that exited with 0 without reading everything still counts as failed.
    if (!written) {
        *error = program + " did not take the whole message";
        return false;
    }
    return true;
}

} // namespace tallywick::tools
