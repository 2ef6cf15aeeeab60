#pragma once

// The import as an operator runs it: `halvane-server --import-db PATH` in a program folder, with
// standard output and error together or apart.

#include "reliability/HalvaneProcess.h"

#include <string>
#include <vector>

namespace import_test {

struct TImportRun {
    int Status = -1;
    std::string Text;
};

enum class TStream { Both, Output, Error };

inline TImportRun RunImport(const TTempDir& home, const std::string& path,
                            const std::vector<std::string>& extra = {},
                            TStream stream = TStream::Both) {
    std::string script = "exec \"$0\" --import-db \"$1\"";
    for (size_t i = 0; i < extra.size(); ++i)
        script += " \"$" + std::to_string(i + 2) + "\"";
    script += stream == TStream::Output  ? " 2>/dev/null"
              : stream == TStream::Error ? " >/dev/null"
                                         : "";
    std::vector<std::string> args{"-c", script, HALVANE_SERVER_BIN, path};
    args.insert(args.end(), extra.begin(), extra.end());
    TChildProcess process("/bin/sh", args, {{"HALVANE_HOME", home.Path().string()}});
    TImportRun run;
    run.Status = process.Wait(std::chrono::seconds(120));
    run.Text = process.Output();
    return run;
}

// The lines of a text that start with `prefix`.
inline std::vector<std::string> LinesStarting(const std::string& text, const std::string& prefix) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(at, end - at);
        if (line.starts_with(prefix))
            lines.push_back(line);
        at = end + 1;
    }
    return lines;
}

} // namespace import_test
