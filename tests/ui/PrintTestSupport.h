#pragma once
// Shared by the printing tests: running the outside PDF tools, the CUPS queue "PDF" that the
// setup script starts, and the folder where its cups-pdf backend leaves each job.

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPrinterInfo>
#include <QProcess>
#include <QThread>

#include <cups/cups.h>
#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace printtest {

// Runs an outside program; its standard output goes to *out. -1 when it cannot be started.
inline int RunTool(const QString& program, const QStringList& args, QByteArray* out = nullptr) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForStarted(10000)) {
        ADD_FAILURE() << program.toStdString() << " cannot be started (scripts/setup.sh installs it)";
        return -1;
    }
    p.waitForFinished(120000);
    if (out != nullptr) *out = p.readAllStandardOutput();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

inline std::string ToolOutput(const QString& program, const QStringList& args) {
    QByteArray out;
    RunTool(program, args, &out);
    return out.toStdString();
}

inline std::string PageText(const QString& pdf, int page) {
    return ToolOutput("pdftotext", {"-f", QString::number(page), "-l", QString::number(page), pdf, "-"});
}

// "595 x 842": pdfinfo's page size rounded to whole points.
inline std::string PageSizePoints(const QString& pdf) {
    const QString info = QString::fromStdString(ToolOutput("pdfinfo", {pdf}));
    for (const QString& line : info.split('\n')) {
        if (!line.startsWith("Page size:")) continue;
        const QStringList parts = line.mid(10).simplified().split(' ');
        if (parts.size() < 3) break;
        return std::to_string(qRound(parts[0].toDouble())) + " x " +
               std::to_string(qRound(parts[2].toDouble()));
    }
    return {};
}

inline int PageCount(const QString& pdf) {
    const QString info = QString::fromStdString(ToolOutput("pdfinfo", {pdf}));
    for (const QString& line : info.split('\n'))
        if (line.startsWith("Pages:")) return line.mid(6).trimmed().toInt();
    return -1;
}

inline bool HasPrintQueue() {
    return QPrinterInfo::availablePrinterNames().contains(QStringLiteral("PDF"));
}

// Skips a test that needs the queue where it cannot run, except where the environment says it
// must (CI), where that is a failure.
#define REQUIRE_PRINT_QUEUE()                                                                                \
    do {                                                                                                     \
        if (!printtest::HasPrintQueue()) {                                                                   \
            if (std::getenv("KV_REQUIRE_PRINT_QUEUE") != nullptr)                                            \
                FAIL() << "The CUPS queue PDF is missing (scripts/setup.sh starts it)";                      \
            GTEST_SKIP() << "No CUPS queue named PDF (scripts/setup.sh starts one)";                         \
        }                                                                                                    \
    } while (false)

inline QString CupsPdfFolder() {
    const passwd* pw = getpwuid(getuid());
    return QStringLiteral("/var/spool/cups-pdf/") + QString::fromLocal8Bit(pw != nullptr ? pw->pw_name : "");
}

// The PDF the queue made of the job whose title holds token, once it is complete; empty when
// none arrives within a minute.
inline QString WaitForJobFile(const QString& token) {
    QElapsedTimer timer;
    timer.start();
    qint64 lastSize = -1;
    while (timer.elapsed() < 60000) {
        const QFileInfoList files = QDir(CupsPdfFolder()).entryInfoList({"*" + token + "*.pdf"}, QDir::Files);
        if (!files.isEmpty()) {
            const qint64 size = files.first().size();
            if (size > 0 && size == lastSize) return files.first().absoluteFilePath();
            lastSize = size;
        }
        QThread::msleep(200);
    }
    return {};
}

// How many jobs the print system has ever taken (done or not) under this title. The job is in
// its list as soon as the print call returns, so none afterwards means none was sent. (The
// programs that use it link the CUPS library.)
inline int JobsTitled(const std::string& title) {
    cups_job_t* jobs = nullptr;
    const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, nullptr, 0, CUPS_WHICHJOBS_ALL);
    int found = 0;
    for (int i = 0; i < count; ++i)
        if (jobs[i].title != nullptr && title == jobs[i].title) ++found;
    cupsFreeJobs(count, jobs);
    return found;
}

} // namespace printtest
