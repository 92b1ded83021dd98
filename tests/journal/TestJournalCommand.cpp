#include "foundation/KeyValueFile.h"
#include "journal/Journal.h"
#include "journal/JournalCommand.h"

#include "support/PostgresServer.h"
#include "support/PrintQt.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTextStream>

namespace {

struct CommandRun {
    int exitCode = 0;
    QString out;
    QString err;
};

CommandRun RunJournal(const QString& folder, const QStringList& arguments)
{
    CommandRun run;
    QTextStream out(&run.out);
    QTextStream err(&run.err);
    run.exitCode = RunJournalCommand(QStringList{QStringLiteral("zelvan-cli"), QStringLiteral("journal")} +
                                         arguments + QStringList{QStringLiteral("--data"), folder},
                                     out, err);
    return run;
}

} // namespace

// list filters and formats, show writes the exact bytes, check tells a sound file from a damaged
// one by its exit code, archive moves what is asked; each as zelvan-cli runs it.
TEST(JournalCommand, ListsShowsChecksAndArchives)
{
    QTemporaryDir dir;
    const QByteArray request = "<?xml version=\"1.0\"?>\r\n<Envelope>\xD0\x9F</Envelope>";
    qint64 paid = 0;
    {
        Journal journal(dir.path());
        ExchangeStart payment;
        payment.operation = QStringLiteral("payment");
        payment.request = request;
        payment.identifiers.supplierBillId = QStringLiteral("18810000000000000001");
        payment.identifiers.amountKopecks = 123450;
        paid = journal.begin(payment);
        ExchangeEnd end;
        end.outcome = ExchangeOutcome::refused;
        end.code = QStringLiteral("SMEV-100001");
        end.text = QStringLiteral("Текст; с \"кавычками\"");
        end.reply = "<fault/>";
        journal.complete(paid, end);
        ExchangeStart charges;
        charges.operation = QStringLiteral("charges");
        charges.request = "<charges/>";
        journal.begin(charges);
    }

    const CommandRun text = RunJournal(
        dir.path(), {QStringLiteral("list"), QStringLiteral("--outcome"), QStringLiteral("refused")});
    EXPECT_EQ(text.exitCode, 0) << text.err.toStdString();
    EXPECT_EQ(text.out.count(u'\n'), 1) << text.out.toStdString();
    EXPECT_TRUE(text.out.startsWith(QString::number(paid) + u'\t')) << text.out.toStdString();
    EXPECT_TRUE(text.out.contains(u"1234.50")) << text.out.toStdString();

    const CommandRun json =
        RunJournal(dir.path(), {QStringLiteral("list"), QStringLiteral("--format"), QStringLiteral("json"),
                                QStringLiteral("--search"), QStringLiteral("18810000000000000001")});
    const QJsonArray rows = QJsonDocument::fromJson(json.out.toUtf8()).array();
    ASSERT_EQ(rows.size(), 1) << json.out.toStdString();
    EXPECT_EQ(rows[0].toObject().value(u"code").toString(), u"SMEV-100001");

    const CommandRun csv =
        RunJournal(dir.path(), {QStringLiteral("list"), QStringLiteral("--format"), QStringLiteral("csv"),
                                QStringLiteral("--operation"), QStringLiteral("payment")});
    const QStringList lines = csv.out.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << csv.out.toStdString();
    EXPECT_TRUE(lines[0].startsWith(QChar(0xFEFF))) << csv.out.toStdString();
    EXPECT_TRUE(lines[1].contains(u"\"Текст; с \"\"кавычками\"\"\";\"18810000000000000001\";\"1234,50\""))
        << csv.out.toStdString();

    const QString requestFile = dir.filePath(QStringLiteral("request.xml"));
    const QString replyFile = dir.filePath(QStringLiteral("reply.xml"));
    const CommandRun show =
        RunJournal(dir.path(), {QStringLiteral("show"), QString::number(paid), QStringLiteral("--request"),
                                requestFile, QStringLiteral("--reply"), replyFile});
    EXPECT_EQ(show.exitCode, 0) << show.err.toStdString();
    EXPECT_EQ(ReadFileBytes(requestFile), request);
    EXPECT_EQ(ReadFileBytes(replyFile), "<fault/>");
    EXPECT_EQ(RunJournal(dir.path(), {QStringLiteral("show"), QStringLiteral("999")}).exitCode, 2);

    EXPECT_EQ(RunJournal(dir.path(), {QStringLiteral("check")}).exitCode, 0);
    const QString archive = dir.filePath(QStringLiteral("archive.sqlite"));
    const CommandRun archived = RunJournal(dir.path(), {QStringLiteral("archive"), QStringLiteral("--before"),
                                                        QStringLiteral("2999-01-01"), archive});
    EXPECT_EQ(archived.exitCode, 0) << archived.err.toStdString();
    EXPECT_TRUE(archived.out.contains(u": 1")) << archived.out.toStdString();
    EXPECT_EQ(Journal(dir.path()).count({}), 1);

    QTemporaryDir damagedDir;
    QFile damaged(Journal::FileIn(damagedDir.path()));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write(QByteArray(4096, 'x'));
    damaged.close();
    const CommandRun check = RunJournal(damagedDir.path(), {QStringLiteral("check")});
    EXPECT_EQ(check.exitCode, 1);
    EXPECT_TRUE(check.err.contains(damaged.fileName())) << check.err.toStdString();
}

// A workstation moves to the shared journal: copy adds each finished exchange of its file once,
// however often it runs, with its bytes; a row still being sent waits for its end. A data folder
// whose settings name the shared journal lists it; an address with a password is refused.
TEST(JournalCommand, CopiesTheFileIntoTheSharedJournalOnce)
{
    QTemporaryDir dir;
    PostgresServer server;
    QList<QByteArray> requests;
    {
        Journal journal(dir.path());
        for (int i = 0; i < 3; ++i) {
            ExchangeStart start;
            start.operation = QStringLiteral("payment");
            start.request =
                QByteArray("<payment n=\"") + QByteArray::number(i) + "\">" + QByteArray(600, 'p');
            start.identifiers.supplierBillId = QStringLiteral("1881000000000000000%1").arg(i);
            requests << start.request;
            ExchangeEnd end;
            end.outcome = ExchangeOutcome::accepted;
            end.reply = "<ok/>";
            journal.complete(journal.begin(start), end);
        }
        ExchangeStart sending;
        sending.operation = QStringLiteral("charges");
        journal.begin(sending);
    }
    const QStringList copy{QStringLiteral("copy"), QStringLiteral("--to"), server.uri()};
    const CommandRun first = RunJournal(dir.path(), copy);
    EXPECT_EQ(first.exitCode, 0) << first.err.toStdString();
    EXPECT_TRUE(first.out.contains(u": 3")) << first.out.toStdString();
    const CommandRun second = RunJournal(dir.path(), copy);
    EXPECT_EQ(second.exitCode, 0) << second.err.toStdString();
    EXPECT_TRUE(second.out.contains(u": 0")) << second.out.toStdString();

    Journal::Options options;
    options.database = server.uri();
    const Journal shared(dir.path(), options);
    EXPECT_EQ(shared.count({}), 3);
    JournalFilter bill;
    bill.search = QStringLiteral("18810000000000000001");
    const QList<ExchangeRecord> found = shared.page(bill).rows;
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(shared.exchange(found[0].id)->request, requests[1]);

    QFile settings(QDir(dir.path()).filePath(QStringLiteral("zelvan.ini")));
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write("CryptContainer=x\r\nJournalDatabase=" + server.uri().toUtf8() + "\r\n");
    settings.close();
    const CommandRun list = RunJournal(dir.path(), {QStringLiteral("list")});
    EXPECT_EQ(list.exitCode, 0) << list.err.toStdString();
    EXPECT_EQ(list.out.count(u'\n'), 3) << list.out.toStdString();

    const CommandRun withPassword =
        RunJournal(dir.path(), {QStringLiteral("copy"), QStringLiteral("--to"),
                                QStringLiteral("postgresql://bank:secret@127.0.0.1:1/journal")});
    EXPECT_EQ(withPassword.exitCode, 2);
    EXPECT_TRUE(withPassword.err.contains(u"Пароль")) << withPassword.err.toStdString();
}
