#include "smev/SignatureVerifier.h"
#include "support/FileSizeLimit.h"
#include "support/TestKeys.h"

#include "foundation/CertificateInfo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <utility>

namespace {

struct TRun {
    int exitCode = -1;
    QString out;
    QString err;
};

// `diskSpace`: the largest file the tool can write, as on a nearly full disk (0: no limit).
TRun RunKeyTool(const QStringList& arguments, const QByteArray& input = {}, rlim_t diskSpace = 0,
                const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
                const QString& program = QStringLiteral(ZELVAN_KEYTOOL))
{
    QProcess process;
    process.setProcessEnvironment(environment);
    if (diskSpace > 0)
        LimitFileSize(process, diskSpace);
    process.start(program, arguments);
    if (!process.waitForStarted())
        return {-1, {}, QStringLiteral("the key tool did not start")};
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return {-1, {}, QStringLiteral("the key tool did not finish")};
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

QByteArray ContainerFile(const TestKeyStore& store, const QString& name, const char* file)
{
    return ReadFile(QDir(store.containerPath(name)).filePath(QLatin1String(file)));
}

// Everything in the store, hidden entries included, so that left-over staging folders show.
QStringList StoreEntries(const TestKeyStore& store)
{
    return QDir(store.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

bool Signs(const KeyStore& store, const QString& container, const QByteArray& certificate)
{
    const QByteArray data = "probe";
    QByteArray signature;
    ContainerCrypt(store, container, &data, nullptr, &signature, nullptr);
    return VerifyGostSignature(certificate, data, signature);
}

} // namespace

TEST(KeyTool, NewMakesAContainerTheProviderSignsWith)
{
    TestKeyStore store;
    const TRun run =
        RunKeyTool({QStringLiteral("new"), QStringLiteral("Банк"), QStringLiteral("--subject"),
                    QStringLiteral("/CN=Иванов Иван/O=ООО Банк\\/Филиал"), QStringLiteral("--days"),
                    QStringLiteral("30"), QStringLiteral("--store"), store.path()});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();

    store.addContainer(QStringLiteral("Альфа"));
    const TRun list = RunKeyTool({QStringLiteral("list"), QStringLiteral("--store"), store.path()});
    EXPECT_EQ(list.exitCode, 0);
    EXPECT_EQ(list.out, QStringLiteral("Альфа\t2001\nБанк\t2012-256\n"));
    EXPECT_EQ(StoreEntries(store), (QStringList{QStringLiteral("Альфа"), QStringLiteral("Банк")}));

    QByteArray certificate;
    ContainerCrypt(store.store(), QStringLiteral("Банк"), nullptr, &certificate, nullptr, nullptr);
    EXPECT_TRUE(Signs(store.store(), QStringLiteral("Банк"), certificate));

    const TCertificateInfo info = DescribeCertificate(certificate);
    EXPECT_EQ(info.subject, QStringLiteral("CN = Иванов Иван, O = ООО Банк/Филиал"));
    EXPECT_EQ(info.issuer, info.subject);
    EXPECT_EQ(info.validFrom.secsTo(info.validTo), 30 * 24 * 3600);
    EXPECT_LE(qAbs(info.validFrom.secsTo(QDateTime::currentDateTimeUtc())), 120);
    // New containers get GOST R 34.10-2012 with 256 bits unless told otherwise.
    EXPECT_EQ(info.publicKeyAlgorithm, QStringLiteral("GOST R 34.10-2012 with 256 bit modulus"));
    EXPECT_TRUE(info.parameterSet.contains(QStringLiteral("CryptoPro-A"))) << info.parameterSet.toStdString();
    EXPECT_TRUE(info.text.contains(QStringLiteral("GOST R 34.10-2012 with GOST R 34.11-2012 (256 bit)")));
    EXPECT_TRUE(run.out.contains(info.thumbprint)) << run.out.toStdString();

    for (const auto& [option, expected] :
         {std::pair{"2001", GostAlgorithm::Gost2001}, std::pair{"2012-512", GostAlgorithm::Gost2012_512}}) {
        const QString name = QStringLiteral("Key ") + QLatin1String(option);
        const TRun made = RunKeyTool({QStringLiteral("new"), name, QStringLiteral("--subject=/CN=X"),
                                      QStringLiteral("--algorithm"), QLatin1String(option),
                                      QStringLiteral("--store"), store.path()});
        ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
        EXPECT_EQ(ContainerAlgorithm(store.store(), name), expected);
        QByteArray madeCertificate;
        ContainerCrypt(store.store(), name, nullptr, &madeCertificate, nullptr, nullptr);
        EXPECT_TRUE(Signs(store.store(), name, madeCertificate));
    }

    EXPECT_TRUE(
        ContainerFile(store, QStringLiteral("Банк"), KeyFileName).startsWith("-----BEGIN PRIVATE KEY-----"));
    const QFileInfo key(
        QDir(store.containerPath(QStringLiteral("Банк"))).filePath(QLatin1String(KeyFileName)));
    EXPECT_EQ(key.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
              QFileDevice::Permissions())
        << "only the owner reads the key";

    // A store the tool makes is its owner's alone, like the data folder's own.
    const QString newStore = store.path() + QStringLiteral("/.made/keys");
    ASSERT_EQ(RunKeyTool({QStringLiteral("new"), QStringLiteral("x"), QStringLiteral("--subject=/CN=X"),
                          QStringLiteral("--store"), newStore})
                  .exitCode,
              0);
    EXPECT_EQ(QFileInfo(newStore).permissions() &
                  ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

TEST(KeyTool, NewWithPasswordEncryptsTheKey)
{
    TestKeyStore store;
    const QStringList arguments{QStringLiteral("new"),
                                QStringLiteral("locked"),
                                QStringLiteral("--subject"),
                                QStringLiteral("/CN=L"),
                                QStringLiteral("--password"),
                                QStringLiteral("--store"),
                                store.path()};
    const TRun run = RunKeyTool(arguments, "пароль\n");
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(ContainerFile(store, QStringLiteral("locked"), KeyFileName)
                    .startsWith("-----BEGIN ENCRYPTED PRIVATE KEY-----"));

    QByteArray certificate;
    ContainerCrypt(store.store(), QStringLiteral("locked"), nullptr, &certificate, nullptr, nullptr);
    EXPECT_TRUE(Signs(store.store(CountingPasswords(QStringLiteral("пароль")).provider()),
                      QStringLiteral("locked"), certificate));
    EXPECT_THROW(Signs(store.store(CountingPasswords(QStringLiteral("парол")).provider()),
                       QStringLiteral("locked"), certificate),
                 ECryptException);

    // No password on the input: nothing is made.
    QStringList again = arguments;
    again[1] = QStringLiteral("nopassword");
    const TRun empty = RunKeyTool(again, "");
    EXPECT_NE(empty.exitCode, 0);
    EXPECT_FALSE(empty.err.isEmpty());
    EXPECT_EQ(StoreEntries(store), QStringList{QStringLiteral("locked")});
}

TEST(KeyTool, ImportChecksThatKeyAndCertificateBelongTogether)
{
    TestKeyStore source;
    TestKeyOptions plain;
    plain.pemCertificate = true;
    plain.algorithm = GostAlgorithm::Gost2012_512;
    source.addContainer(QStringLiteral("plain"), plain);
    TestKeyOptions encrypted;
    encrypted.password = QStringLiteral("secret");
    const QByteArray encryptedCertificate = source.addContainer(QStringLiteral("encrypted"), encrypted);
    TestKeyOptions foreign;
    foreign.certificateOfAnotherKey = true;
    source.addContainer(QStringLiteral("foreign"), foreign);
    const auto importArguments = [&](const QString& from, const QString& to, const QString& store) {
        return QStringList{QStringLiteral("import"),
                           to,
                           QStringLiteral("--key"),
                           QDir(source.containerPath(from)).filePath(QLatin1String(KeyFileName)),
                           QStringLiteral("--cert"),
                           QDir(source.containerPath(from)).filePath(QLatin1String(CertificateFileName)),
                           QStringLiteral("--store"),
                           store};
    };

    TestKeyStore target;
    const TRun imported =
        RunKeyTool(importArguments(QStringLiteral("plain"), QStringLiteral("copy"), target.path()));
    ASSERT_EQ(imported.exitCode, 0) << imported.err.toStdString();
    for (const char* file : {KeyFileName, CertificateFileName})
        EXPECT_EQ(ContainerFile(target, QStringLiteral("copy"), file),
                  ContainerFile(source, QStringLiteral("plain"), file))
            << file << " is copied unchanged";
    EXPECT_EQ(RunKeyTool({QStringLiteral("list"), QStringLiteral("--store"), target.path()}).out,
              QStringLiteral("copy\t2012-512\n"));

    const TRun mismatched =
        RunKeyTool(importArguments(QStringLiteral("foreign"), QStringLiteral("foreign"), target.path()));
    EXPECT_EQ(mismatched.exitCode, 1);
    EXPECT_TRUE(mismatched.err.contains(QStringLiteral("другого ключа"))) << mismatched.err.toStdString();

    const TRun wrongPassword = RunKeyTool(
        importArguments(QStringLiteral("encrypted"), QStringLiteral("encrypted"), target.path()), "wrong\n");
    EXPECT_EQ(wrongPassword.exitCode, 1);
    EXPECT_TRUE(wrongPassword.err.contains(QStringLiteral("Неверный пароль")))
        << wrongPassword.err.toStdString();
    EXPECT_EQ(StoreEntries(target), QStringList{QStringLiteral("copy")})
        << "failed imports leave nothing behind";

    const TRun withPassword = RunKeyTool(
        importArguments(QStringLiteral("encrypted"), QStringLiteral("encrypted"), target.path()), "secret\n");
    ASSERT_EQ(withPassword.exitCode, 0) << withPassword.err.toStdString();
    EXPECT_TRUE(Signs(target.store(CountingPasswords(encrypted.password).provider()),
                      QStringLiteral("encrypted"), encryptedCertificate));

    const TRun missingFile =
        RunKeyTool({QStringLiteral("import"), QStringLiteral("other"), QStringLiteral("--key"),
                    target.path() + "/none.key", QStringLiteral("--cert"), target.path() + "/none.cer",
                    QStringLiteral("--store"), target.path()});
    EXPECT_EQ(missingFile.exitCode, 1);
    EXPECT_TRUE(missingFile.err.contains(QStringLiteral("none.key"))) << missingFile.err.toStdString();
}

TEST(KeyTool, AFullDiskLeavesNoContainer)
{
    TestKeyStore store;
    // Room for the beginning of the private key only.
    const TRun run = RunKeyTool({QStringLiteral("new"), QStringLiteral("full"), QStringLiteral("--subject"),
                                 QStringLiteral("/CN=F"), QStringLiteral("--store"), store.path()},
                                {}, 64);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains(QLatin1String(KeyFileName) + QStringLiteral(": File too large")))
        << run.err.toStdString();
    EXPECT_TRUE(StoreEntries(store).isEmpty()) << StoreEntries(store).join(QLatin1Char(' ')).toStdString();
}

TEST(KeyTool, NeverOverwritesAnExistingContainer)
{
    TestKeyStore store;
    store.addContainer(QStringLiteral("taken"));
    QDir(store.path()).mkdir(QStringLiteral("folder"));
    const QByteArray key = ContainerFile(store, QStringLiteral("taken"), KeyFileName);
    const QByteArray certificate = ContainerFile(store, QStringLiteral("taken"), CertificateFileName);

    TestKeyStore source;
    source.addContainer(QStringLiteral("other"));
    for (const QString& name : {QStringLiteral("taken"), QStringLiteral("folder")}) {
        const TRun made = RunKeyTool({QStringLiteral("new"), name, QStringLiteral("--subject"),
                                      QStringLiteral("/CN=X"), QStringLiteral("--store"), store.path()});
        EXPECT_EQ(made.exitCode, 1) << name.toStdString();
        EXPECT_TRUE(made.err.contains(QStringLiteral("уже есть"))) << made.err.toStdString();
        const TRun imported = RunKeyTool(
            {QStringLiteral("import"), name, QStringLiteral("--key"),
             QDir(source.containerPath(QStringLiteral("other"))).filePath(QLatin1String(KeyFileName)),
             QStringLiteral("--cert"),
             QDir(source.containerPath(QStringLiteral("other"))).filePath(QLatin1String(CertificateFileName)),
             QStringLiteral("--store"), store.path()});
        EXPECT_EQ(imported.exitCode, 1) << name.toStdString();
    }
    EXPECT_EQ(ContainerFile(store, QStringLiteral("taken"), KeyFileName), key);
    EXPECT_EQ(ContainerFile(store, QStringLiteral("taken"), CertificateFileName), certificate);
    EXPECT_TRUE(QDir(store.containerPath(QStringLiteral("folder"))).isEmpty());
    EXPECT_EQ(StoreEntries(store), (QStringList{QStringLiteral("folder"), QStringLiteral("taken")}));
}

TEST(KeyTool, RefusesBadArgumentsWithoutMakingAnything)
{
    TestKeyStore store;
    const QString storeOption = QStringLiteral("--store=") + store.path();
    const QString subject = QStringLiteral("--subject=/CN=X");
    const QList<QStringList> usageErrors{
        {},
        {QStringLiteral("make"), QStringLiteral("x")},
        {QStringLiteral("new"), storeOption, subject},
        {QStringLiteral("new"), QStringLiteral("x"), storeOption},
        {QStringLiteral("new"), QStringLiteral("x"), subject, QStringLiteral("--days=0"), storeOption},
        {QStringLiteral("new"), QStringLiteral("x"), subject, QStringLiteral("--days=1,5"), storeOption},
        {QStringLiteral("new"), QStringLiteral("x"), subject, QStringLiteral("--cert=y"), storeOption},
        {QStringLiteral("import"), QStringLiteral("x"), QStringLiteral("--key=k"), storeOption},
        {QStringLiteral("new"), QStringLiteral("x"), subject, QStringLiteral("--algorithm=2012"),
         storeOption},
        {QStringLiteral("list"), storeOption, QStringLiteral("--data=elsewhere")},
    };
    for (const QStringList& arguments : usageErrors) {
        const TRun run = RunKeyTool(arguments);
        EXPECT_EQ(run.exitCode, 2) << arguments.join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(run.err.contains(QStringLiteral("Usage:")));
    }
    // Asked for, the usage is an answer, not an error.
    const TRun help = RunKeyTool({QStringLiteral("--help")});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.startsWith(QStringLiteral("Usage:")));
    // A name no other run leaves behind, so the check below cannot see somebody else's folder.
    const QString escape = QStringLiteral("../escape-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QList<QStringList> refused{
        {QStringLiteral("new"), escape, subject, storeOption},
        {QStringLiteral("new"), QStringLiteral(".hidden"), subject, storeOption},
        // Either would break the listing, one name a line, or could not be told from no name.
        {QStringLiteral("new"), QStringLiteral("a\nb"), subject, storeOption},
        {QStringLiteral("new"), QStringLiteral("a\tb"), subject, storeOption},
        {QStringLiteral("new"), QStringLiteral("   "), subject, storeOption},
        {QStringLiteral("new"), QStringLiteral("x"), QStringLiteral("--subject=CN=X"), storeOption},
        {QStringLiteral("new"), QStringLiteral("x"), QStringLiteral("--subject=/XYZ=1"), storeOption},
    };
    for (const QStringList& arguments : refused) {
        const TRun run = RunKeyTool(arguments);
        EXPECT_EQ(run.exitCode, 1) << arguments.join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(run.err.startsWith(QStringLiteral("zelvan-keytool: "))) << run.err.toStdString();
    }
    EXPECT_TRUE(StoreEntries(store).isEmpty()) << StoreEntries(store).join(QLatin1Char(' ')).toStdString();
    EXPECT_FALSE(QFileInfo::exists(store.path() + QLatin1Char('/') + escape));

    // An empty listing means an empty store, never a mistyped or unreadable one.
    const QString missing = store.path() + QStringLiteral("/no-such-store");
    const TRun listMissing = RunKeyTool({QStringLiteral("list"), QStringLiteral("--store=") + missing});
    EXPECT_EQ(listMissing.exitCode, 2);
    EXPECT_TRUE(listMissing.err.contains(missing)) << listMissing.err.toStdString();
    EXPECT_TRUE(listMissing.out.isEmpty());
    const TRun listEmpty = RunKeyTool({QStringLiteral("list"), storeOption});
    EXPECT_EQ(listEmpty.exitCode, 0) << listEmpty.err.toStdString();
}

TEST(KeyTool, FindsTheClientsDataFolder)
{
    // A copy of the tool in a folder of its own, so that whatever lies beside the built tool does
    // not decide where the keys go, and a home of its own.
    QTemporaryDir root;
    const QDir dir(root.path());
    QDir().mkpath(dir.filePath(QStringLiteral("bin")));
    const QString tool = dir.filePath(QStringLiteral("bin/zelvan-keytool"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(ZELVAN_KEYTOOL), tool));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("XDG_DATA_HOME"));
    environment.insert(QStringLiteral("HOME"), dir.filePath(QStringLiteral("home")));
    const auto make = [&](const QString& name, const QStringList& more = {}) {
        return RunKeyTool(QStringList{QStringLiteral("new"), name, QStringLiteral("--subject=/CN=X")} + more,
                          {}, 0, environment, tool);
    };
    const auto list = [&](const QStringList& more = {}) {
        // Names only: the algorithm column is the algorithm test's concern.
        QString names = RunKeyTool(QStringList{QStringLiteral("list")} + more, {}, 0, environment, tool).out;
        return names.remove(QRegularExpression(QStringLiteral("\t[^\n]*")));
    };
    const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                               QFileDevice::ExeOwner | QFileDevice::ReadUser |
                                               QFileDevice::WriteUser | QFileDevice::ExeUser;

    EXPECT_EQ(list(), QString()) << "listing makes nothing";
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("home/.local/share/zelvan"))));
    ASSERT_EQ(make(QStringLiteral("home")).exitCode, 0);
    const QString data = dir.filePath(QStringLiteral("home/.local/share/zelvan"));
    EXPECT_EQ(QFileInfo(data).permissions(), ownerOnly);
    EXPECT_EQ(QFileInfo(data + QStringLiteral("/keys")).permissions(), ownerOnly);
    EXPECT_EQ(list(), QStringLiteral("home\n"));

    environment.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("xdg")));
    ASSERT_EQ(make(QStringLiteral("xdg")).exitCode, 0);
    EXPECT_EQ(list(), QStringLiteral("xdg\n"));

    const QString other = dir.filePath(QStringLiteral("other"));
    ASSERT_EQ(make(QStringLiteral("switch"), {QStringLiteral("--data"), other}).exitCode, 0);
    EXPECT_EQ(list({QStringLiteral("--data=") + other}), QStringLiteral("switch\n"));
    EXPECT_EQ(list({QStringLiteral("--store=") + other + QStringLiteral("/keys")}),
              QStringLiteral("switch\n"));

    // A portable copy keeps its keys beside it.
    QDir().mkdir(dir.filePath(QStringLiteral("bin/keys")));
    ASSERT_EQ(make(QStringLiteral("portable")).exitCode, 0);
    EXPECT_EQ(list(), QStringLiteral("portable\n"));

    // Keys other users can reach still list, with a warning naming the folder.
    QFile::setPermissions(other + QStringLiteral("/keys"),
                          ownerOnly | QFileDevice::ReadOther | QFileDevice::ExeOther);
    const TRun exposed =
        RunKeyTool({QStringLiteral("list"), QStringLiteral("--data"), other}, {}, 0, environment, tool);
    EXPECT_TRUE(exposed.out.startsWith(QStringLiteral("switch\t")));
    EXPECT_TRUE(exposed.err.contains(QDir::toNativeSeparators(other + QStringLiteral("/keys"))))
        << exposed.err.toStdString();

    // A data folder that cannot be made is named in the error.
    QFile(dir.filePath(QStringLiteral("file"))).open(QIODevice::WriteOnly);
    const QString blocked = dir.filePath(QStringLiteral("file/zelvan"));
    const TRun refused = make(QStringLiteral("x"), {QStringLiteral("--data"), blocked});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.err.contains(blocked)) << refused.err.toStdString();
}
