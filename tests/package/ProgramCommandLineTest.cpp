// The programs against their command-line tables: what the tables document (and the manual pages and
// the completion are made from) is what the built programs accept and print.

#include "app/MonitorCommandLine.h"
#include "platform/system/ApplicationVersion.h"
#include "tests/tools/ToolProcess.h"
#include "tools/CommandLine.h"

#include <QProcessEnvironment>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace skelda {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testing::runTool;
using testing::ToolRun;

constexpr auto sentinel = "--not-an-option-of-any-command";

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

// A value its option's parser takes: the first choice, a file or folder that exists, else a number
// every numeric option here accepts.
QString sampleValue(const OptionHelp& option) {
    switch (option.completion) {
    case ValueCompletion::choices:
        return q(option.choices.front());
    case ValueCompletion::file:
        return QStringLiteral("/dev/null");
    case ValueCompletion::directory:
        return QStringLiteral("/");
    case ValueCompletion::none:
        break;
    }
    return QStringLiteral("1");
}

// Each documented option, with a value where it takes one, followed by an option nobody has: the
// parser must get past the documented one and stop at the sentinel. A documented option the parser
// does not know is the one it complains about instead.
TEST(SkeldaNlosCommandLine, EveryDocumentedOptionIsOneItsCommandAccepts) {
    for (const CommandHelp& command : tools::CommandLine::program().commands) {
        for (const OptionHelp& option : command.options) {
            for (const std::string& name : CommandLineHelp::spellings(option)) {
                QStringList arguments{q(command.name), q(name)};
                if (!option.value.empty()) {
                    arguments << sampleValue(option);
                }
                arguments << QString::fromLatin1(sentinel);
                SCOPED_TRACE(arguments.join(QLatin1Char(' ')).toStdString());
                const ToolRun run = runTool(arguments);
                EXPECT_EQ(run.exitCode, 2);
                EXPECT_THAT(run.err, HasSubstr(sentinel));
                EXPECT_THAT(run.err, Not(HasSubstr("\"" + name + "\"")));
                EXPECT_THAT(run.err, Not(HasSubstr("option " + name + "\n")));
            }
        }
        // Action words (trust's): its parser knows each, then finds one argument too many.
        for (const OptionHelp& action : command.actions) {
            QStringList arguments{q(command.name), q(action.name)};
            if (!action.value.empty()) {
                arguments << sampleValue(action);
            }
            const ToolRun run = runTool(arguments << QString::fromLatin1(sentinel));
            EXPECT_EQ(run.exitCode, 2) << action.name;
            EXPECT_THAT(run.err, Not(HasSubstr("unknown action"))) << action.name;
        }
    }
}

TEST(SkeldaNlosCommandLine, HelpOfTheProgramAndOfEachCommandIsItsTables) {
    const ToolRun program = runTool({QStringLiteral("--help")});
    EXPECT_EQ(program.exitCode, 0);
    EXPECT_EQ(program.out, tools::CommandLine::programHelp());
    for (const CommandHelp& command : tools::CommandLine::program().commands) {
        SCOPED_TRACE(command.name);
        const ToolRun run = runTool({q(command.name), QStringLiteral("--help")});
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.out, tools::CommandLine::commandHelp(command.name));
        EXPECT_THAT(run.out, HasSubstr("usage: skelda-nlos " + command.name));
    }
}

TEST(SkeldaNlosCommandLine, VersionIsTheBuildsVersion) {
    const ToolRun run = runTool({QStringLiteral("--version")});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, "skelda-nlos " + ApplicationVersion::current().label() + "\n");
}

// --help and --version answer before the application object exists: no display is needed (xcb
// without DISPLAY would abort the program).
TEST(SkeldaNlosMonitorCommandLine, HelpAndVersionNeedNoDisplay) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    const auto run = [&](const QString& argument) {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(SKELDA_MONITOR_PROGRAM), {argument});
        process.waitForFinished(30'000);
        return ToolRun{process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                       process.readAllStandardOutput().toStdString(),
                       process.readAllStandardError().toStdString()};
    };
    const ToolRun help = run(QStringLiteral("--help"));
    EXPECT_EQ(help.exitCode, 0) << help.err;
    EXPECT_EQ(help.out, MonitorCommandLine::help());
    const ToolRun version = run(QStringLiteral("--version"));
    EXPECT_EQ(version.exitCode, 0) << version.err;
    EXPECT_EQ(version.out, "skelda-nlos-monitor " + ApplicationVersion::current().label() + "\n");
}

} // namespace
} // namespace skelda
