// Runs the launcher's asset validation on one directory for script tests:
// prints "valid" and exits 0, or prints the validator's message and exits 1.

#include <QCoreApplication>
#include <QTextStream>

#include "core/asset_validation.hpp"

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    if (argc != 2) {
        QTextStream(stderr) << "usage: launcher_validate_assets DIRECTORY\n";
        return 2;
    }
    const QString message = validateAssets(QString::fromLocal8Bit(argv[1]));
    QTextStream(stdout) << (message.isEmpty() ? QStringLiteral("valid") : message) << '\n';
    return message.isEmpty() ? 0 : 1;
}
