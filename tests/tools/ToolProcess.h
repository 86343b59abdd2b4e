#pragma once

// Runs the built skelda-nlos binary (or a shell around it) with arguments and standard input, and
// collects its exit status and both output streams.

#include <QProcess>
#include <QString>
#include <QStringList>
#include <csignal>
#include <optional>
#include <string>
#include <vector>

namespace skelda::testing {

struct ToolRun {
    int exitCode = -1;
    std::string out;
    std::string err;

    std::vector<std::string> outLines() const {
        std::vector<std::string> lines;
        std::size_t start = 0;
        while (start < out.size()) {
            const std::size_t end = out.find('\n', start);
            lines.push_back(out.substr(start, end == std::string::npos ? std::string::npos : end - start));
            start = end == std::string::npos ? out.size() : end + 1;
        }
        return lines;
    }
};

struct ToolInput {
    std::optional<std::string> bytes; // written to a pipe, then closed
    QString file;                     // or: standard input redirected from this file

    static ToolInput pipe(std::string bytes) { return {std::move(bytes), {}}; }
    static ToolInput redirect(QString file) { return {std::nullopt, std::move(file)}; }
};

inline ToolRun runProgram(const QString& program, const QStringList& arguments, const ToolInput& input = {}) {
    // The tool stops reading early on oversized input; the unread rest must not kill the test.
    std::signal(SIGPIPE, SIG_IGN);
    QProcess process;
    if (!input.file.isEmpty()) {
        process.setStandardInputFile(input.file);
    }
    process.start(program, arguments);
    ToolRun run;
    if (!process.waitForStarted(30'000)) {
        run.err = "could not start " + program.toStdString();
        return run;
    }
    if (input.file.isEmpty()) {
        if (input.bytes) {
            process.write(input.bytes->data(), static_cast<qint64>(input.bytes->size()));
        }
        process.closeWriteChannel();
    }
    process.waitForFinished(60'000);
    run.out = process.readAllStandardOutput().toStdString();
    run.err = process.readAllStandardError().toStdString();
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return run;
}

inline ToolRun runTool(const QStringList& arguments, const ToolInput& input = {}) {
    return runProgram(QStringLiteral(SKELDA_NLOS_TOOL), arguments, input);
}

} // namespace skelda::testing
