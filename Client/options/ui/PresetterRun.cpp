/*
 * Launches a program through a QProcess owned by the given QObject, with output forwarded to this
 * process's channels and no standard input. It returns once the start succeeds or fails, waiting
 * at most five seconds. When the program finishes, the callback runs and the QProcess deletes
 * itself later.
 */
#include "Client/options/ui/PresetterRun.h"

#include <QProcess>

namespace qv::options {

bool StartAndNotify(const std::string& program, const std::vector<std::string>& args,
                    const sys::SpawnOptions& options, QObject* owner, std::function<void()> whenEnded) {
    auto* process = new QProcess(owner);
    QStringList list;
    for (const std::string& a : args) {
        list << QString::fromStdString(a);
    }
    if (!options.workingFolder.empty()) {
        process->setWorkingDirectory(QString::fromStdString(options.workingFolder));
    }
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->setStandardInputFile(QProcess::nullDevice());
    QObject::connect(process, &QProcess::finished, process, [process, whenEnded](int, QProcess::ExitStatus) {
        if (whenEnded) {
            whenEnded();
        }
        process->deleteLater();
    });
    process->start(QString::fromStdString(program), list);
    if (!process->waitForStarted(5000)) {
        delete process;
        return false;
    }
    return true;
}

}  // namespace qv::options
