// The update check against an HTTPS service run by the test itself on
// 127.0.0.1, with a certificate made by the openssl command and trusted by
// this process only; the installer is a stand-in script in a data folder of
// the test's own.
#include "filedownloader.h"
#include "screenshots.h"
#include "shellfixtures.h"
#include "updatedlg.h"
#include "versionstring.h"

#include <QCoreApplication>
#include <QFile>
#include <QHostAddress>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

const QString kOwnVersion = QStringLiteral("0.1");
const QString kInstallerUrl = QStringLiteral("https://127.0.0.1/downloads/quendal-0.2.run");
// The whole wait for one check: the window asks 2 s after it starts.
const int kCheckPatienceMs = 8000;
// The check starts this long after the window, instead of the program's 2 s.
const int kStartDelayMs = 20;

QByteArray offer(const char* version, const QString& installer = kInstallerUrl)
{
    return QByteArray(R"({"version_installer": ")") + version + R"(", "mac_app_installer": ")"
        + installer.toUtf8() + R"(", "notes": "ignored"})";
}

// A self-signed certificate for 127.0.0.1, made once and trusted by every
// TLS connection of this process from then on.
struct TestCertificate
{
    QSslCertificate certificate;
    QSslKey key;
};

const TestCertificate& testCertificate()
{
    static const TestCertificate made = [] {
        TestCertificate result;
        QTemporaryDir folder;
        const QString cert = folder.filePath(QStringLiteral("cert.pem"));
        const QString key = folder.filePath(QStringLiteral("key.pem"));
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"),
                      {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                       QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"),
                       QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                       QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1"),
                       QStringLiteral("-keyout"), key, QStringLiteral("-out"), cert});
        if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0)
            return result;
        QFile certFile(cert);
        QFile keyFile(key);
        if (!certFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly))
            return result;
        result.certificate = QSslCertificate(&certFile, QSsl::Pem);
        result.key = QSslKey(&keyFile, QSsl::Rsa, QSsl::Pem);
        QSslConfiguration trusted = QSslConfiguration::defaultConfiguration();
        trusted.addCaCertificate(result.certificate);
        QSslConfiguration::setDefaultConfiguration(trusted);
        return result;
    }();
    return made;
}

// Answers every request with one response, or not at all.
class UpdateServer : public QTcpServer
{
public:
    struct Response
    {
        QByteArray status = "200 OK";
        QByteArray body;
        bool contentLength = true; // else the body ends where the connection does
        bool silent = false;       // reads the request and never answers
    };

    Response response;
    QList<QByteArray> requests; // their first lines

    QString url() const
    {
        return QStringLiteral("https://127.0.0.1:%1/wp-json/v2/check-update").arg(serverPort());
    }

protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto* socket = new QSslSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            socket->deleteLater();
            return;
        }
        socket->setLocalCertificate(testCertificate().certificate);
        socket->setPrivateKey(testCertificate().key);
        auto received = std::make_shared<QByteArray>();
        connect(socket, &QSslSocket::readyRead, this, [this, socket, received] {
            received->append(socket->readAll());
            const int end = received->indexOf("\r\n\r\n");
            if (end < 0 || received->isNull())
                return;
            requests << received->left(received->indexOf("\r\n"));
            *received = QByteArray();
            if (response.silent)
                return;
            QByteArray head = "HTTP/1.1 " + response.status + "\r\nContent-Type: application/json\r\n";
            if (response.contentLength)
                head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
            socket->write(head + "Connection: close\r\n\r\n" + response.body);
            socket->disconnectFromHost();
        });
        connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
        socket->startServerEncryption();
    }
};

QStringList& logLines()
{
    static QStringList lines;
    return lines;
}

void keepMessage(QtMsgType, const QMessageLogContext&, const QString& text)
{
    logLines() << text;
}

// Answers the update dialog by one of its buttons and notes what it said.
// Any other dialog is left to the next answer.
DialogHand::Answer answerOffer(const char* button, QString* said)
{
    return [button, said](QWidget* modal) {
        auto* dialog = qobject_cast<UpdateDlg*>(modal);
        if (!dialog)
            return false;
        if (said)
            *said = dialog->findChild<QLabel*>(QStringLiteral("labelVersion"))->text();
        dialog->findChild<QPushButton*>(QString::fromLatin1(button))->click();
        return true;
    };
}

// Notes any dialog at all and closes it: for checks that must show none.
DialogHand::Answer noteAnyDialog(QString* seen)
{
    return [seen](QWidget* modal) {
        *seen = QString::fromLatin1(modal->metaObject()->className());
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        return true;
    };
}

class UpdateCheck : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(testCertificate().certificate.isNull()) << "openssl could not make the test certificate";
        ASSERT_EQ(MainWindow::getAppVersion(), kOwnVersion) << "the versions below are chosen around 0.1";
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
        MainWindow::setUpdateService(server.url(), 5000, kStartDelayMs);

        // The per-user data folder, and so the installer, lives in here.
        m_oldDataHome = qgetenv("XDG_DATA_HOME");
        m_hadDataHome = qEnvironmentVariableIsSet("XDG_DATA_HOME");
        ASSERT_TRUE(m_dataHome.isValid());
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_dataHome.path()));
        installerPath = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)
            + QStringLiteral("/quendal Installer");
        ASSERT_TRUE(installerPath.startsWith(m_dataHome.path()));

        logLines().clear();
        m_oldHandler = qInstallMessageHandler(keepMessage);
    }

    void TearDown() override
    {
        qInstallMessageHandler(m_oldHandler);
        MainWindow::setUpdateService(QString(), FileDownloader::kDefaultTransferTimeoutMs);
        if (m_hadDataHome)
            qputenv("XDG_DATA_HOME", m_oldDataHome);
        else
            qunsetenv("XDG_DATA_HOME");
    }

    // A stand-in installer that writes its arguments, one a line, to
    // argumentsPath.
    void writeInstaller()
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(installerPath).absolutePath()));
        QFile script(installerPath);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + QFile::encodeName(argumentsPath()) + ".part'\n"
                     "mv '" + QFile::encodeName(argumentsPath()) + ".part' '" + QFile::encodeName(argumentsPath())
                     + "'\n");
        script.close();
        ASSERT_TRUE(script.setPermissions(script.permissions() | QFile::ExeOwner));
    }

    // The window as the program starts it; from here on only the check logs.
    ShownWindow& open()
    {
        m_window.reset();
        m_window = std::make_unique<ShownWindow>();
        logLines().clear();
        return *m_window;
    }

    QString argumentsPath() const { return m_dataHome.filePath(QStringLiteral("installer arguments")); }

    // Until the window has asked and the answer has been dealt with: the
    // downloader removes itself after a reply it could read, and stays with
    // a logged error otherwise.
    bool checkSettled(const ShownWindow& window)
    {
        return waitUntil(
            [&] {
                return !server.requests.isEmpty()
                    && (window->findChild<FileDownloader*>() == nullptr || !logLines().isEmpty());
            },
            kCheckPatienceMs);
    }

    UpdateServer server;
    QString installerPath;

private:
    QTemporaryDir m_dataHome;
    QByteArray m_oldDataHome;
    bool m_hadDataHome = false;
    QtMessageHandler m_oldHandler = nullptr;
    std::unique_ptr<ShownWindow> m_window;
};

} // namespace

TEST(VersionString, WeighsPartsByThousandsScaledByTheirCount)
{
    const struct
    {
        const char* version;
        int value;
    } cases[] = {
        {"1.2.3", 1002003},
        {"1.2", 1002},
        {"7", 7},
        {"1..3", 1000003},
        {"1.2.3.4", 1002003004},
        {"", 0},
        {"0.1", 1},
        {"1.3", 1003},
        {"1.x.3", 1000003},
        {"1.1000", 2000},
        {"2.0", 2000},
        {"2.147.483.647", 2147483647},
        {"999.999.999.999", -727379969}, // wrapped modulo 2^32
        {"1.2.3.4.5", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(version_string2int(QString::fromLatin1(c.version)), c.value) << c.version;
    // The scale, not the digits, decides: 1.3 is older than 1.2.3.
    EXPECT_LT(version_string2int(QStringLiteral("1.3")), version_string2int(QStringLiteral("1.2.3")));
}

TEST(VersionString, OnlyUpToFourPlainPartsOfAtMost999AreValid)
{
    const struct
    {
        const char* version;
        bool valid;
    } cases[] = {
        {"0.1", true},           {"7", true},           {"1.2.3.4", true},        {"2.147.483.647", true},
        {"0.010", true},         {"", false},           {"1..3", false},          {"1.2.", false},
        {".1", false},           {"1.2.3.4.5", false},  {"1.2.3.4.5.6", false},   {"1.1000", false},
        {"4294967296", false},   {"2.147.483.648", false}, {"999.999.999.999", false}, {"1.2b", false},
        {"+1.2", false},         {"-1.2", false},       {" 1.2", false},          {"1.2 ", false},
        {"\xd9\xa1.\xd9\xa2", false}, // Arabic-Indic digits
    };
    for (const auto& c : cases)
        EXPECT_EQ(version_string_valid(QString::fromUtf8(c.version)), c.valid) << c.version;
}

TEST(UpdateDialog, NamesBothVersionsAndAnswersByButtonAndKey)
{
    UpdateDlg offered(QStringLiteral("1.2.3"), QStringLiteral("1.2.4"), nullptr);
    EXPECT_EQ(offered.findChild<QLabel*>(QStringLiteral("labelVersion"))->text(),
              QStringLiteral("New version 1.2.4 is available. You have 1.2.3. Would you like to download it now?"));
    EXPECT_EQ(offered.size(), QSize(800, 234));
    EXPECT_TRUE(offered.windowTitle().isEmpty());

    const struct
    {
        const char* how;
        int result;
    } answers[] = {{"buttonOK", QDialog::Accepted}, {"buttonCancel", QDialog::Rejected},
                   {"Return", QDialog::Accepted},   {"Escape", QDialog::Rejected}};
    for (const auto& answer : answers) {
        UpdateDlg dialog(QStringLiteral("0.1"), QStringLiteral("0.2"), nullptr);
        QTimer::singleShot(0, &dialog, [&] {
            const QString how = QString::fromLatin1(answer.how);
            if (auto* button = dialog.findChild<QPushButton*>(how))
                button->click();
            else
                QTest::keyClick(&dialog, how == QLatin1String("Return") ? Qt::Key_Return : Qt::Key_Escape);
        });
        EXPECT_EQ(dialog.exec(), answer.result) << answer.how;
    }
}

TEST(UpdateDialog, Screenshot)
{
    UpdateDlg dialog(QStringLiteral("0.1"), QStringLiteral("0.2"), nullptr);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // Every text fits its box; the version text wraps within its own.
    for (const char* name : {"label_2", "buttonOK", "buttonCancel"}) {
        auto* widget = dialog.findChild<QWidget*>(QString::fromLatin1(name));
        EXPECT_LE(widget->sizeHint().height(), widget->height()) << name;
        EXPECT_LE(widget->sizeHint().width(), widget->width()) << name;
    }
    auto* version = dialog.findChild<QLabel*>(QStringLiteral("labelVersion"));
    EXPECT_LE(version->heightForWidth(version->width()), version->height());
    EXPECT_TRUE(dialog.grab().save(screenshotPath(QStringLiteral("update-dialog.png"))));
}

struct ReplyCase
{
    const char* name;
    UpdateServer::Response response;
    const char* offered; // the versions the dialog names, or null for no dialog
    const char* log;     // how the logged line starts, or null for none
};

class UpdateReplies : public UpdateCheck, public ::testing::WithParamInterface<ReplyCase>
{
};

TEST_P(UpdateReplies, OfferOnlyANewerVersionFromAUsableReply)
{
    const ReplyCase& c = GetParam();
    server.response = c.response;
    QString said;
    QString seen;
    DialogHand hand;
    hand.then([&](QWidget* modal) {
        return answerOffer("buttonCancel", &said)(modal) || noteAnyDialog(&seen)(modal);
    });
    hand.then(noteAnyDialog(&seen));
    ShownWindow& window = open();
    ASSERT_TRUE(checkSettled(window));
    QTest::qWait(100);

    ASSERT_EQ(server.requests.size(), 1);
    EXPECT_EQ(server.requests.first(), QByteArray("GET /wp-json/v2/check-update HTTP/1.1"));
    if (c.offered) {
        EXPECT_EQ(said, QStringLiteral("New version %1 is available. You have %2. Would you like to download it now?")
                            .arg(QString::fromLatin1(c.offered), kOwnVersion));
    } else {
        EXPECT_TRUE(said.isEmpty()) << said.toStdString();
    }
    EXPECT_TRUE(seen.isEmpty()) << seen.toStdString();
    if (c.log) {
        ASSERT_EQ(logLines().size(), 1) << logLines().join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(logLines().first().startsWith(QString::fromUtf8(c.log))) << logLines().first().toStdString();
    } else {
        EXPECT_TRUE(logLines().isEmpty()) << logLines().join(QLatin1Char('|')).toStdString();
    }
    EXPECT_TRUE(window->isVisible());
}

const char kUnexpected[] = "Could't update, unexpected response\n";
const char kFailed[] = "Couldn't check for updates,  \"";
const char kIgnored[] = "Ignoring the update's installer address";
const char kTooLarge[] = "Couldn't check for updates,  \"The reply is larger than 65536 bytes.\"";

// The offer with a key of `size` letters that nothing reads.
QByteArray padded(const char* version, int size)
{
    QByteArray body = offer(version);
    body.insert(1, R"("padding": ")" + QByteArray(size, 'x') + R"(", )");
    return body;
}

INSTANTIATE_TEST_SUITE_P(
    Replies, UpdateReplies,
    ::testing::Values(
        ReplyCase{"Newer", {"200 OK", offer("0.2")}, "0.2", nullptr},
        ReplyCase{"NewerMajor", {"200 OK", offer("1.0")}, "1.0", nullptr},
        ReplyCase{"InAnArray", {"200 OK", "[" + offer("0.2") + ", {}]"}, "0.2", nullptr},
        ReplyCase{"InstallerOnTheServicesHostOtherPort", {"200 OK", offer("0.2", "https://127.0.0.1:8443/Q.run")},
                  "0.2", nullptr},
        ReplyCase{"Same", {"200 OK", offer("0.1")}, nullptr, nullptr},
        ReplyCase{"Older", {"200 OK", offer("0.0")}, nullptr, nullptr},
        ReplyCase{"OlderOnePart", {"200 OK", offer("0")}, nullptr, nullptr},
        ReplyCase{"NoJson", {"200 OK", "<html>down for maintenance</html>"}, nullptr, kUnexpected},
        ReplyCase{"EmptyBody", {"200 OK", ""}, nullptr, kUnexpected},
        ReplyCase{"EmptyArray", {"200 OK", "[]"}, nullptr, kUnexpected},
        ReplyCase{"ArrayOfText", {"200 OK", R"(["0.2"])"}, nullptr, kUnexpected},
        ReplyCase{"EmptyObject", {"200 OK", "{}"}, nullptr, kUnexpected},
        ReplyCase{"VersionAsNumber", {"200 OK", R"({"version_installer": 0.2, "mac_app_installer": "x"})"}, nullptr,
                  kUnexpected},
        ReplyCase{"NoInstaller", {"200 OK", R"({"version_installer": "0.2"})"}, nullptr, kUnexpected},
        ReplyCase{"InstallerNotText", {"200 OK", R"({"version_installer": "0.2", "mac_app_installer": 1})"}, nullptr,
                  kUnexpected},
        // Without the refusal these would wrap or lose parts in the comparison.
        ReplyCase{"FiveParts", {"200 OK", offer("9.0.0.0.0")}, nullptr, kUnexpected},
        ReplyCase{"PartAbove999", {"200 OK", offer("0.1000")}, nullptr, kUnexpected},
        ReplyCase{"PartNotANumber", {"200 OK", offer("0.2b")}, nullptr, kUnexpected},
        ReplyCase{"NegativePart", {"200 OK", offer("-1.0")}, nullptr, kUnexpected},
        ReplyCase{"BeyondSigned32Bits", {"200 OK", offer("3.0.0.0")}, nullptr, kUnexpected},
        ReplyCase{"InstallerOnAnotherHost", {"200 OK", offer("0.2", "https://downloads.example.com/q.run")}, nullptr,
                  kIgnored},
        ReplyCase{"InstallerOverHttp", {"200 OK", offer("0.2", "http://127.0.0.1/q.run")}, nullptr, kIgnored},
        ReplyCase{"InstallerWithUser", {"200 OK", offer("0.2", "https://user:secret@127.0.0.1/q.run")}, nullptr,
                  kIgnored},
        ReplyCase{"InstallerHostAsUser", {"200 OK", offer("0.2", "https://127.0.0.1@evil.example/q.run")}, nullptr,
                  kIgnored},
        ReplyCase{"InstallerNoAddress", {"200 OK", offer("0.2", "quendal-0.2.run")}, nullptr, kIgnored},
        ReplyCase{"NotFound", {"404 Not Found", offer("0.2")}, nullptr, kFailed},
        ReplyCase{"ServerError", {"500 Internal Server Error", "oops"}, nullptr, kFailed},
        // A usable offer, but larger than any real reply.
        ReplyCase{"OversizedWithLength", {"200 OK", padded("0.2", 100 * 1024)}, nullptr, kTooLarge},
        ReplyCase{"OversizedUntilClose", {"200 OK", padded("0.2", 100 * 1024), false}, nullptr, kTooLarge}),
    [](const ::testing::TestParamInfo<ReplyCase>& info) { return std::string(info.param.name); });

TEST_F(UpdateCheck, AReplyOfExactlyTheLimitIsRead)
{
    // The same padding as the oversized replies above, up to 64 KiB in all.
    const QByteArray body = offer("0.2");
    server.response.body = padded("0.2", 64 * 1024 - body.size() - 15);
    ASSERT_EQ(server.response.body.size(), 64 * 1024);
    QString said;
    DialogHand hand;
    hand.then(answerOffer("buttonCancel", &said));
    ShownWindow& window = open();
    ASSERT_TRUE(checkSettled(window));
    EXPECT_TRUE(logLines().isEmpty()) << logLines().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(said.startsWith(QStringLiteral("New version 0.2 ")));
}

TEST_F(UpdateCheck, ASilentServerTimesOutIntoTheLog)
{
    MainWindow::setUpdateService(server.url(), 300, kStartDelayMs);
    server.response.silent = true;
    QString seen;
    DialogHand hand;
    hand.then(noteAnyDialog(&seen));
    ShownWindow& window = open();
    ASSERT_TRUE(checkSettled(window));
    QTest::qWait(100);
    ASSERT_EQ(logLines().size(), 1);
    EXPECT_TRUE(logLines().first().startsWith(QString::fromLatin1(kFailed))) << logLines().first().toStdString();
    EXPECT_TRUE(seen.isEmpty()) << seen.toStdString();
}

TEST_F(UpdateCheck, AnUntrustedCertificateIsARequestError)
{
    // The same service by a name its certificate does not carry.
    MainWindow::setUpdateService(server.url().replace(QStringLiteral("127.0.0.1"), QStringLiteral("localhost")), 5000,
                                 kStartDelayMs);
    server.response.body = offer("0.2");
    QString seen;
    DialogHand hand;
    hand.then(noteAnyDialog(&seen));
    open();
    ASSERT_TRUE(waitUntil([] { return !logLines().isEmpty(); }, kCheckPatienceMs));
    QTest::qWait(100);
    EXPECT_TRUE(logLines().first().startsWith(QString::fromLatin1(kFailed))) << logLines().first().toStdString();
    EXPECT_TRUE(logLines().first().contains(QStringLiteral("SSL"))) << logLines().first().toStdString();
    EXPECT_TRUE(server.requests.isEmpty());
    EXPECT_TRUE(seen.isEmpty()) << seen.toStdString();
}

TEST_F(UpdateCheck, WithoutAnAddressNothingIsAsked)
{
    MainWindow::setUpdateService(QString(), 5000, kStartDelayMs);
    ShownWindow& window = open();
    QTest::qWait(kStartDelayMs + 500);
    EXPECT_EQ(window->findChild<FileDownloader*>(), nullptr);
    EXPECT_TRUE(logLines().isEmpty()) << logLines().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(server.requests.isEmpty());
}

TEST_F(UpdateCheck, InstallStartsTheInstallerWithAppPathAndAddressAndCloses)
{
    writeInstaller();
    server.response.body = offer("0.2");
    QString said;
    DialogHand hand;
    hand.then(answerOffer("buttonOK", &said));
    ShownWindow& window = open();
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(argumentsPath()); }, kCheckPatienceMs));
    QFile arguments(argumentsPath());
    ASSERT_TRUE(arguments.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(arguments.readAll()),
              QCoreApplication::applicationDirPath() + QLatin1Char('\n') + kInstallerUrl + QLatin1Char('\n'));
    EXPECT_TRUE(waitUntil([&] { return !window->isVisible(); }));
    EXPECT_TRUE(hand.done());
}

TEST_F(UpdateCheck, AMissingInstallerIsReportedAndTheWindowStays)
{
    server.response.body = offer("0.2");
    QString said;
    DialogHand hand;
    hand.then(answerOffer("buttonOK", &said));
    hand.then(DialogHand::click(QStringLiteral("CLOSE")));
    ShownWindow& window = open();
    ASSERT_TRUE(waitUntil([&] { return hand.done(); }, kCheckPatienceMs));
    EXPECT_EQ(hand.texts, QStringList{QStringLiteral("Failed to update.\n\n0")});
    QTest::qWait(100);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(UpdateCheck, DecliningStartsNothing)
{
    const struct
    {
        const char* how;
        DialogHand::Answer answer;
    } ways[] = {
        {"REMIND ME LATER", answerOffer("buttonCancel", nullptr)},
        {"Escape",
         [](QWidget* modal) {
             if (!qobject_cast<UpdateDlg*>(modal))
                 return false;
             QTest::keyClick(modal, Qt::Key_Escape);
             return true;
         }},
    };
    writeInstaller();
    server.response.body = offer("0.2");
    for (const auto& way : ways) {
        SCOPED_TRACE(way.how);
        DialogHand hand;
        hand.then(way.answer);
        ShownWindow& window = open();
        ASSERT_TRUE(waitUntil([&] { return hand.done(); }, kCheckPatienceMs));
        ASSERT_TRUE(waitUntil([&] { return window->findChild<FileDownloader*>() == nullptr; }));
        // Long enough for a started script to have written its file.
        QTest::qWait(500);
        EXPECT_FALSE(QFile::exists(argumentsPath()));
        EXPECT_TRUE(window->isVisible());
    }
}
