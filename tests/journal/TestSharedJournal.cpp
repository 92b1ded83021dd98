#include "journal/Journal.h"

#include "support/PostgresServer.h"
#include "support/PrintQt.h"
#include "support/Raised.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace {

ExchangeStart Payment(const QString& bill)
{
    ExchangeStart start;
    start.operation = QStringLiteral("payment");
    start.request = "<payment/>";
    start.identifiers.supplierBillId = bill;
    start.identifiers.amountKopecks = 100;
    return start;
}

Journal::Options On(const QString& uri)
{
    Journal::Options options;
    options.database = uri;
    return options;
}

} // namespace

// A shared journal that cannot record says which server and why, and the program never turns to
// the data folder's file instead: a password in the address, a refused login, a server that stops
// between two operations. Nothing it could not record counts as sent, and once the server is back
// the exchange it began completes.
TEST(SharedJournal, TellsWhichServerFailedAndWhy)
{
    QTemporaryDir dir;
    PostgresServer server;

    for (const char* uri : {"postgresql://bank:secret@127.0.0.1:1/journal",
                            "postgresql://bank@127.0.0.1:1/journal?password=secret"}) {
        const QString withPassword =
            Raised<EJournalError>([&] { Journal(dir.path(), On(QString::fromLatin1(uri))); });
        EXPECT_TRUE(withPassword.contains(u"~/.pgpass")) << withPassword.toStdString();
        EXPECT_FALSE(withPassword.contains(u"secret")) << withPassword.toStdString();
    }

    QTemporaryDir wrongDir;
    const QString wrongPassFile = wrongDir.filePath(QStringLiteral("pgpass"));
    QFile wrong(wrongPassFile);
    ASSERT_TRUE(wrong.open(QIODevice::WriteOnly));
    wrong.write(QStringLiteral("*:*:*:*:not-the-password\n").toUtf8());
    wrong.close();
    wrong.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    const QString wrongUri = server.address() + QStringLiteral("?passfile=") + wrongPassFile;
    const QString refused = Raised<EJournalError>([&] { Journal(dir.path(), On(wrongUri)); });
    EXPECT_TRUE(refused.contains(wrongUri)) << refused.toStdString();
    EXPECT_TRUE(refused.contains(u"password authentication failed")) << refused.toStdString();

    Journal journal(dir.path(), On(server.uri()));
    const qint64 begun = journal.begin(Payment(QStringLiteral("1")));
    server.stop();
    const QString gone = Raised<EJournalError>([&] { journal.begin(Payment(QStringLiteral("2"))); });
    EXPECT_TRUE(gone.contains(server.address())) << gone.toStdString();
    EXPECT_FALSE(gone.section(u'\n', 1).trimmed().isEmpty()) << gone.toStdString();
    ExchangeEnd accepted;
    accepted.outcome = ExchangeOutcome::accepted;
    accepted.reply = "<ok/>";
    EXPECT_NE(Raised<EJournalError>([&] { journal.complete(begun, accepted); }), u"<not raised>");
    EXPECT_FALSE(QFile::exists(Journal::FileIn(dir.path())));

    server.start();
    JournalFilter sent;
    sent.outcome = ExchangeOutcome::accepted;
    EXPECT_EQ(journal.count({}), 1);
    EXPECT_EQ(journal.count(sent), 0);
    journal.complete(begun, accepted);
    EXPECT_EQ(journal.exchange(begun)->reply, "<ok/>");
}
