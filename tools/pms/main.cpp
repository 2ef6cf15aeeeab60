// halvane-pms: one request to Halvane as a hotel management system sends it, and its answer.

#include "PmsAnswerUnit.h"
#include "PmsCommandLineUnit.h"
#include "PmsConsoleUnit.h"
#include "PmsExchangeUnit.h"
#include "PmsRequestUnit.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

namespace {

// The exit statuses are the contract with scripts that call this program.
constexpr int AnsweredSuccess = 0;
// Returned when an answer arrived but DescribePmsAnswer did not mark it as succeeded.
constexpr int AnsweredOtherwise = 1;
// Report returns this for every outcome other than Answered: no connection, a time-out, a close
// without an answer, an answer that is too long, or one that is cut off.
constexpr int NoAnswer = 2;
constexpr int UsageError = 64; // EX_USAGE of sysexits.h

// The most the server reads before the NUL; a longer request is closed unanswered.
constexpr size_t MaxRequestBytes = 16384;

// Throws TUsageError when the file cannot be read.
std::string ReadRequest(const std::string& file) {
    // With "-" the request is read from standard input up to end of file, so a piped writer must
    // close its end before the exchange can start.
    if (file == "-")
        return {std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
    // The name is UTF-8 on every system; a path made from char8_t says so.
    const std::filesystem::path path(std::u8string(file.begin(), file.end()));
    std::error_code error;
    // Passing an error code keeps this check from throwing. If the check itself fails, it yields
    // false, and the open below then reports the problem through errno.
    if (std::filesystem::is_directory(path, error))
        throw TUsageError("cannot read '" + file + "': it is a folder");
    std::ifstream in(path, std::ios::binary);
    // The message names the cause from errno, such as a missing file or a denied permission.
    if (!in)
        throw TUsageError("cannot read '" + file + "': " + std::strerror(errno));
    // Binary mode keeps the bytes as they are, with no newline translation, so the request sent
    // matches the file byte for byte.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Uses default stream formatting, so 5 prints as "5" and 2.5 as "2.5", with no fixed decimals.
std::string Seconds(double seconds) {
    std::ostringstream text;
    text << seconds;
    return text.str();
}

// Prints the answer or the reason there is none and turns the outcome into the exit status. Only
// Answered returns early; every other case breaks out to NoAnswer.
int Report(const TPmsCommand& command, const std::string& request, const TExchangeResult& result) {
    const std::string peer = result.Peer;
    switch (result.Outcome) {
    case TExchangeOutcome::Answered: {
        const TPmsAnswerView view = DescribePmsAnswer(result.Answer);
        // Warnings below go to standard error, so standard output holds only the answer: either
        // the raw answer plus a newline, or the text DescribePmsAnswer composed.
        std::cout << (command.RawXml ? ShownAnswer(result.Answer) + "\n" : view.Text);
        if (!view.IsXml)
            std::cerr << "halvane-pms: the answer from " << peer << " is not XML\n";
        if (!view.Fault.empty())
            std::cerr << "halvane-pms: the answer from " << peer << " is malformed: " << view.Fault
                      << "\n";
        return view.Succeeded ? AnsweredSuccess : AnsweredOtherwise;
    }
    case TExchangeOutcome::NoConnection:
        std::cerr << "halvane-pms: cannot connect to " << peer << ": " << result.Detail;
        // When Refused is set, the host was reached but nothing accepted the connection on that
        // port, so the hint points at the server's mode.
        if (result.Refused)
            std::cerr << " (is halvane running there, in the mode of this command?)";
        std::cerr << "\n";
        break;
    case TExchangeOutcome::TimedOut:
        std::cerr << "halvane-pms: time-out: " << result.Detail << " " << peer << " within "
                  << Seconds(command.TimeoutSeconds) << " s\n";
        break;
    case TExchangeOutcome::ClosedWithoutAnswer:
        std::cerr << "halvane-pms: " << peer
                  << " closed the connection without answering: the server refused the request "
                     "(not well-formed, a type its mode does not serve, or a field it cannot "
                     "read) or refused this client; its log tells which\n";
        // A request larger than the server's limit is a likely cause of the close. For example,
        // 20000 bytes is over 16384, so the size is reported as well.
        if (request.size() > MaxRequestBytes)
            std::cerr << "halvane-pms: the request has " << request.size()
                      << " bytes; the server reads at most " << MaxRequestBytes << "\n";
        break;
    case TExchangeOutcome::TooLong:
        std::cerr << "halvane-pms: the answer from " << peer << " went on past " << MaxAnswerBytes
                  << " bytes without its end; halvane's answers are far shorter, so the rest "
                     "was not read\n";
        break;
    case TExchangeOutcome::CutOff:
        std::cerr << "halvane-pms: " << peer << " closed the connection in the middle of its "
                  << "answer, after " << result.Answer.size() << " bytes\n";
        break;
    }
    return NoAnswer;
}

} // namespace

// Every usage error from parsing, reading the file or building the request exits with 64 before
// any connection is made. When the parser returns no Command, its Text is printed instead and the
// program exits with 0.
int main(int argc, char** argv) {
    PrepareStandardStreams();
    TPmsCommand command;
    std::string request;
    try {
        const TParsedCommandLine line = ParsePmsCommandLine(ProgramArguments(argc, argv));
        if (!line.Command) {
            std::cout << line.Text;
            return 0;
        }
        command = *line.Command;
        // Send takes the request as it is from a file or standard input. Every other action has
        // BuildPmsRequest compose it from the command's fields.
        request = command.Action == TPmsAction::Send ? ReadRequest(command.RequestFile)
                                                     : BuildPmsRequest(command);
    } catch (const TUsageError& error) {
        std::cerr << "halvane-pms: " << error.what() << "\n"
                  << "Try 'halvane-pms --help' for the commands and an example of each.\n";
        return UsageError;
    }
    return Report(command, request,
                  ExchangeRequest(command.Host, command.Port, request, command.TimeoutSeconds));
}
