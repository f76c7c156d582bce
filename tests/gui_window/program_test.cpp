// The program as it is started: a stop signal (the end of the session, kill,
// Ctrl+C) ends it with status 128 + the signal's number, without writing
// its settings.
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>

namespace {

// The process has a handler of its own for `signalNumber` (its "SigCgt" mask
// in /proc says so).
bool CatchesSignal(qint64 pid, int signalNumber) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return false;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (!line.startsWith("SigCgt:")) continue;
        const quint64 mask = line.mid(7).trimmed().toULongLong(nullptr, 16);
        return (mask >> (signalNumber - 1)) & 1U;
    }
    return false;
}

}  // namespace

class ProgramTest : public QObject {
    Q_OBJECT

private slots:
    void stopSignalEndsItWithoutWritingTheSettings_data() {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGHUP") << SIGHUP;
        QTest::newRow("SIGINT") << SIGINT;
    }

    void stopSignalEndsItWithoutWritingTheSettings() {
        QFETCH(int, signalNumber);
        // A copy of the program keeps its settings beside itself, here.
        QTemporaryDir folder;
        const QString copy = folder.filePath(QStringLiteral("sondrel"));
        QVERIFY(QFile::copy(QStringLiteral(SONDREL_PROGRAM_DIR "/sondrel"), copy));
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        program.setProcessEnvironment(environment);
        program.start(copy, {});
        QVERIFY(program.waitForStarted());
        QVERIFY(QTest::qWaitFor([&] { return CatchesSignal(program.processId(), signalNumber); }, 10000));
        // Its window up and idle.
        QTest::qWait(500);

        kill(static_cast<pid_t>(program.processId()), signalNumber);

        QVERIFY(program.waitForFinished(10000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 128 + signalNumber);
        QVERIFY(!QFile::exists(folder.filePath(QStringLiteral("tresmark.ini"))));
    }
};

QTEST_GUILESS_MAIN(ProgramTest)
#include "program_test.moc"
