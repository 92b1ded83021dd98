// zelvan-keytool: makes, imports and lists the key containers the client signs with.
#include "KeyMaker.h"

#include "client/Session.h"
#include "foundation/AtomicFileWriter.h"
#include "foundation/CertificateInfo.h"
#include "foundation/CryptHelper.h"
#include "foundation/DataFolder.h"
#include "foundation/KeyValueFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryDir>
#include <QTextStream>

#include <cstdio>
#include <memory>
#include <optional>
#include <utility>

#ifdef Q_OS_UNIX
#include <termios.h>
#include <unistd.h>
#endif

namespace {

constexpr int kMaxDays = 36500;

const char kUsage[] =
    "Usage:\n"
    "  zelvan-keytool new NAME --subject \"/CN=Name/O=Organisation\" [--algorithm 2001|2012-256|2012-512]\n"
    "                 [--days N] [--password] [STORE]\n"
    "      makes a container with a new GOST R 34.10 key (2012-256 unless --algorithm says otherwise)\n"
    "      and a self-signed certificate; --password asks for a password that encrypts the key\n"
    "  zelvan-keytool import NAME --key FILE --cert FILE [STORE]\n"
    "      copies a PEM private key and its certificate after checking that they belong together\n"
    "  zelvan-keytool list [STORE]\n"
    "      lists the containers, each with its algorithm after a tab\n"
    "STORE is --data DIR (the key store is DIR/keys) or --store DIR (the key store itself).\n"
    "Without either the key store is \"keys\" in the client's data folder: beside the tool when that\n"
    "folder holds zelvan.ini or keys, otherwise $XDG_DATA_HOME/zelvan (~/.local/share/zelvan).\n"
    "An existing container is never overwritten.\n";

QString NoPasswordText()
{
    return QStringLiteral("Пароль не введен. Введите пароль ключа на терминале или первой строкой "
                          "стандартного ввода.");
}

QString PasswordPromptText()
{
    return QStringLiteral("Пароль ключа: ");
}

// A command line the tool cannot run; the usage follows the message.
ZELVAN_DECLARE_EXCEPTION(UsageError, Exception);

QTextStream& Out()
{
    static QTextStream stream(stdout);
    return stream;
}

QTextStream& Err()
{
    static QTextStream stream(stderr);
    return stream;
}

struct TArguments {
    QString command;
    QString name;
    QHash<QString, QString> options; // option name without dashes -> value ("" for a switch)
};

TArguments ParseArguments(const QStringList& arguments)
{
    static const QHash<QString, QStringList> allowed{
        {QStringLiteral("new"),
         {QStringLiteral("subject"), QStringLiteral("algorithm"), QStringLiteral("days"),
          QStringLiteral("password"), QStringLiteral("store"), QStringLiteral("data")}},
        {QStringLiteral("import"),
         {QStringLiteral("key"), QStringLiteral("cert"), QStringLiteral("store"), QStringLiteral("data")}},
        {QStringLiteral("list"), {QStringLiteral("store"), QStringLiteral("data")}},
    };
    const QStringList switches{QStringLiteral("password")};

    TArguments parsed;
    if (arguments.isEmpty())
        throw UsageError(QStringLiteral("Укажите команду: new, import или list."));
    parsed.command = arguments.first();
    if (!allowed.contains(parsed.command))
        throw UsageError(
            QStringLiteral("Неизвестная команда \"%1\": укажите new, import или list.").arg(parsed.command));
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (!argument.startsWith(QLatin1String("--"))) {
            if (parsed.command == QLatin1String("list") || !parsed.name.isNull())
                throw UsageError(
                    QStringLiteral("Лишний аргумент \"%1\": имя контейнера указывается один раз, "
                                   "ключи начинаются с --.")
                        .arg(argument));
            parsed.name = argument;
            continue;
        }
        QString option = argument.mid(2);
        std::optional<QString> value;
        if (const qsizetype equals = option.indexOf(QLatin1Char('=')); equals >= 0) {
            value = option.mid(equals + 1);
            option.truncate(equals);
        }
        if (!allowed[parsed.command].contains(option))
            throw UsageError(QStringLiteral("Команда %1 не принимает --%2.").arg(parsed.command, option));
        if (parsed.options.contains(option))
            throw UsageError(QStringLiteral("--%1 указан дважды: оставьте один.").arg(option));
        if (switches.contains(option)) {
            if (value)
                throw UsageError(QStringLiteral("--%1 указывается без значения.").arg(option));
            value = QString();
        } else if (!value) {
            if (i + 1 >= arguments.size())
                throw UsageError(QStringLiteral("Укажите значение --%1.").arg(option));
            value = arguments[++i];
        }
        if (!switches.contains(option) && value->isEmpty())
            throw UsageError(QStringLiteral("Укажите значение --%1.").arg(option));
        parsed.options.insert(option, *value);
    }
    if (parsed.options.contains(QStringLiteral("store")) && parsed.options.contains(QStringLiteral("data")))
        throw UsageError(QStringLiteral("Укажите --store или --data, но не оба."));
    if (parsed.command != QLatin1String("list") && parsed.name.isNull())
        throw UsageError(QStringLiteral("Команде %1 нужно имя контейнера.").arg(parsed.command));
    return parsed;
}

// The names --algorithm takes and list shows.
constexpr std::pair<GostAlgorithm, const char*> kAlgorithmNames[] = {
    {GostAlgorithm::Gost2001, "2001"},
    {GostAlgorithm::Gost2012_256, "2012-256"},
    {GostAlgorithm::Gost2012_512, "2012-512"},
};

QString AlgorithmOption(GostAlgorithm algorithm)
{
    for (const auto& [known, name] : kAlgorithmNames)
        if (known == algorithm)
            return QLatin1String(name);
    return {};
}

// Certification authorities have issued only GOST R 34.10-2012 keys for years; 2001 stays
// available for systems that still expect it.
GostAlgorithm ChosenAlgorithm(const TArguments& arguments)
{
    const QString option = arguments.options.value(QStringLiteral("algorithm"), QStringLiteral("2012-256"));
    for (const auto& [algorithm, name] : kAlgorithmNames)
        if (option == QLatin1String(name))
            return algorithm;
    throw UsageError(QStringLiteral("--algorithm принимает 2001, 2012-256 или 2012-512."));
}

QString RequiredOption(const TArguments& arguments, const char* name)
{
    const QString value = arguments.options.value(QLatin1String(name));
    if (value.isEmpty())
        throw UsageError(
            QStringLiteral("Команде %1 нужен --%2.").arg(arguments.command, QLatin1String(name)));
    return value;
}

// One line from standard input; on a terminal the typing is not shown.
QString ReadPassword(const QString& prompt)
{
    bool terminal = false;
#ifdef Q_OS_UNIX
    terminal = isatty(STDIN_FILENO);
    termios saved{};
    if (terminal && tcgetattr(STDIN_FILENO, &saved) == 0) {
        termios silent = saved;
        silent.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &silent);
    }
#endif
    if (terminal) {
        Err() << prompt;
        Err().flush();
    }
    QTextStream input(stdin);
    const QString line = input.readLine();
#ifdef Q_OS_UNIX
    if (terminal) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        Err() << Qt::endl;
    }
#endif
    if (line.isNull())
        throw ToolError(NoPasswordText());
    if (line.isEmpty())
        throw ToolError(QStringLiteral("Пароль пуст: введите непустой пароль."));
    return line;
}

QString NewPassword()
{
    const QString password = ReadPassword(PasswordPromptText());
#ifdef Q_OS_UNIX
    if (isatty(STDIN_FILENO) && ReadPassword(QStringLiteral("Повторите пароль: ")) != password)
        throw ToolError(
            QStringLiteral("Пароли не совпадают: запустите команду снова и введите один пароль дважды."));
#endif
    return password;
}

QByteArray ReadInputFile(const QString& path)
{
    try {
        return ReadFileBytes(path);
    } catch (const Exception& error) {
        throw ToolError(QString(error.message()).replace(QLatin1Char('\n'), QLatin1String(": ")));
    }
}

void WriteContainerFile(const QString& path, const QByteArray& bytes, QFileDevice::Permissions permissions)
{
    try {
        WriteFileAtomically(path, bytes, permissions);
    } catch (const EFileWriteError& error) {
        throw ToolError(QStringLiteral("Не удалось записать %1: %2. Проверьте место на диске и права на "
                                       "хранилище ключей.")
                            .arg(QDir::toNativeSeparators(path), error.reason()));
    }
}

// The session of a command, made as the client makes its own: its key store is --store, or "keys"
// of the data folder. The data folder is made on first use, by a command that writes into it; the
// operator is told when other users can reach the keys.
std::unique_ptr<Session> OpenSession(const TArguments& arguments, bool writes)
{
    SessionOptions options;
    options.executableFolder = QCoreApplication::applicationDirPath();
    options.dataOption = arguments.options.value(QStringLiteral("data"));
    const QString store = arguments.options.value(QStringLiteral("store"));
    if (!store.isEmpty())
        options.keyStoreOption = QDir::cleanPath(QDir(store).absolutePath());
    auto session = std::make_unique<Session>(std::move(options));
    if (store.isEmpty()) {
        if (writes)
            PrepareDataFolder(session->dataFolder());
        if (const QString warning = KeyStoreExposureWarning(session->dataFolder()); !warning.isEmpty())
            Err() << "zelvan-keytool: " << warning << Qt::endl;
    }
    return session;
}

// Where the new container goes; refuses names the client would not offer and existing containers.
QString NewContainerPath(const QString& store, const QString& name)
{
    // A hidden folder is not listed by the client.
    if (!IsKeyContainerName(name) || name.startsWith(QLatin1Char('.')))
        throw ToolError(QStringLiteral("\"%1\" не может быть именем контейнера: имя не бывает пустым, не "
                                       "начинается с точки и не содержит управляющих символов и косых черт")
                            .arg(name));
    const QString target = QDir(store).filePath(name);
    if (QFileInfo::exists(target))
        throw ToolError(QStringLiteral("%1 уже есть и оставлен как есть. Выберите другое имя контейнера.")
                            .arg(QDir::toNativeSeparators(target)));
    return target;
}

// Writes the container under a hidden name, checks that the provider can sign with it, and only
// then gives it its name, so a failed run never leaves a container the client would offer.
void CreateContainer(const QString& store, const QString& name, const QByteArray& privateKey,
                     const QByteArray& certificate, const std::optional<QString>& password,
                     bool askPasswordWhenNeeded)
{
    const QString target = NewContainerPath(store, name);
    // Private keys: the store is its owner's alone, as the data folder's own store is.
    MakeOwnerOnlyFolder(store);

    QTemporaryDir staging(QDir(store).filePath(QStringLiteral(".zelvan-keytool-XXXXXX")));
    if (!staging.isValid())
        throw ToolError(QStringLiteral("Не удалось записать в хранилище ключей %1: %2. Проверьте права на "
                                       "папку.")
                            .arg(QDir::toNativeSeparators(store), staging.errorString()));
    const QDir folder(staging.path());
    WriteContainerFile(folder.filePath(QLatin1String(KeyFileName)), privateKey,
                       QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    WriteContainerFile(folder.filePath(QLatin1String(CertificateFileName)), certificate,
                       QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                           QFileDevice::ReadOther);

    const KeyStore staged{store, [&](const QString&) -> std::optional<QString> {
                              if (password)
                                  return password;
                              if (askPasswordWhenNeeded)
                                  return ReadPassword(PasswordPromptText());
                              return std::nullopt;
                          }};
    try {
        const QByteArray probe = "zelvan-keytool";
        QByteArray signature;
        ContainerCrypt(staged, folder.dirName(), &probe, nullptr, &signature, nullptr);
    } catch (const ECryptException& error) {
        throw ToolError(QStringLiteral("Ключ и сертификат не приняты: %1")
                            .arg(QString(error.message()).replace(QLatin1Char('\n'), QLatin1String(": "))));
    } catch (const EPasswordCancelled&) {
        throw ToolError(NoPasswordText());
    }

    // rename() on a folder would replace an empty folder of the same name made meanwhile; the
    // check right before keeps that window as small as it can be without platform calls.
    if (QFileInfo::exists(target) || !QDir().rename(staging.path(), target))
        throw ToolError(
            QStringLiteral("Не удалось создать контейнер %1. Проверьте права на хранилище ключей.")
                .arg(QDir::toNativeSeparators(target)));
    staging.setAutoRemove(false);
}

int RunNew(const TArguments& arguments)
{
    const TSubject subject = ParseSubject(RequiredOption(arguments, "subject"));
    const GostAlgorithm algorithm = ChosenAlgorithm(arguments);
    int days = 365;
    if (arguments.options.contains(QStringLiteral("days"))) {
        bool ok = false;
        days = arguments.options.value(QStringLiteral("days")).toInt(&ok);
        if (!ok || days < 1 || days > kMaxDays)
            throw UsageError(QStringLiteral("--days: укажите целое число дней от 1 до %1.").arg(kMaxDays));
    }
    const QString store = OpenSession(arguments, true)->keyStore().path;
    // Refused before anything is asked or made.
    NewContainerPath(store, arguments.name);
    std::optional<QString> password;
    if (arguments.options.contains(QStringLiteral("password")))
        password = NewPassword();

    const TNewKey made = MakeSelfSignedKey(subject, days, password.value_or(QString()), algorithm);
    CreateContainer(store, arguments.name, made.privateKeyPem, made.certificateDer, password, false);
    const TCertificateInfo info = DescribeCertificate(made.certificateDer);
    Out() << QStringLiteral("Контейнер \"%1\" создан в %2\nВладелец: %3\nАлгоритм: %4\nДействителен до: %5\n"
                            "Отпечаток SHA-1: %6")
                 .arg(arguments.name, QDir::toNativeSeparators(store), info.subject,
                      GostAlgorithmName(algorithm),
                      info.validTo.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss 'UTC'")), info.thumbprint)
          << Qt::endl;
    return 0;
}

int RunImport(const TArguments& arguments)
{
    const QString keyFile = RequiredOption(arguments, "key");
    const QString certificateFile = RequiredOption(arguments, "cert");
    const QByteArray privateKey = ReadInputFile(keyFile);
    const QByteArray certificate = ReadInputFile(certificateFile);
    if (!privateKey.contains("-----BEGIN"))
        throw ToolError(QStringLiteral("Файл ключа %1 не в формате PEM. Укажите закрытый ключ PEM PKCS#8 "
                                       "(-----BEGIN PRIVATE KEY-----).")
                            .arg(QDir::toNativeSeparators(keyFile)));
    const QString store = OpenSession(arguments, true)->keyStore().path;
    CreateContainer(store, arguments.name, privateKey, certificate, std::nullopt, true);
    const TCertificateInfo info = DescribeCertificate(certificate);
    Out() << QStringLiteral("Контейнер \"%1\" импортирован в %2\nВладелец: %3\nОтпечаток SHA-1: %4")
                 .arg(arguments.name, QDir::toNativeSeparators(store), info.subject, info.thumbprint)
          << Qt::endl;
    return 0;
}

int RunList(const TArguments& arguments)
{
    const std::unique_ptr<Session> session = OpenSession(arguments, false);
    const KeyStore& store = session->keyStore();
    // An empty listing must mean an empty store, never a mistyped or unreadable one.
    const QFileInfo info(store.path);
    if (!info.isDir() || !info.isReadable() || !info.isExecutable()) {
        Err() << "zelvan-keytool: "
              << (info.exists() ? QStringLiteral("хранилище ключей %1 не читается: проверьте права доступа")
                                : QStringLiteral("хранилища ключей %1 нет: проверьте --store или --data"))
                     .arg(QDir::toNativeSeparators(store.path))
              << Qt::endl;
        return 2;
    }
    QStringList names;
    EnumKeyContainers(store, names);
    for (const QString& name : names) {
        QString algorithm;
        try {
            algorithm = AlgorithmOption(ContainerAlgorithm(store, name));
        } catch (const ECryptException& error) {
            // One unreadable container does not hide the others.
            algorithm = QStringLiteral("непригоден: ") +
                        QString(error.message()).replace(QLatin1Char('\n'), QLatin1String(": "));
        }
        Out() << name << "\t" << algorithm << "\n";
    }
    Out().flush();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationVersion(QStringLiteral(ZELVAN_VERSION));
    const QStringList given = QCoreApplication::arguments().mid(1);
    // Asking how to use the tool is not a mistake: the usage goes to standard output.
    if (given.size() == 1 && (given[0] == u"--help" || given[0] == u"-h")) {
        Out() << kUsage;
        return 0;
    }
    if (given.size() == 1 && given[0] == u"--version") {
        Out() << "zelvan-keytool " << QCoreApplication::applicationVersion() << Qt::endl;
        return 0;
    }
    try {
        const TArguments arguments = ParseArguments(QCoreApplication::arguments().mid(1));
        if (arguments.command == QLatin1String("new"))
            return RunNew(arguments);
        if (arguments.command == QLatin1String("import"))
            return RunImport(arguments);
        return RunList(arguments);
    } catch (const UsageError& error) {
        Err() << "zelvan-keytool: " << error.message() << "\n\n" << kUsage;
        return 2;
    } catch (const ToolError& error) {
        Err() << "zelvan-keytool: " << error.message() << Qt::endl;
        return 1;
    } catch (...) {
        Err() << "zelvan-keytool: "
              << ErrorText(std::current_exception()).replace(QLatin1Char('\n'), QLatin1String(": "))
              << Qt::endl;
        return 1;
    }
}
