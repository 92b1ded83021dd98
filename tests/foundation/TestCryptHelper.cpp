#include "smev/SignatureVerifier.h"
#include "support/Raised.h"
#include "support/TestKeys.h"

#include "foundation/CryptHelper.h"
#include "foundation/GostOpenSsl.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryFile>

#include <deque>
#include <gcrypt.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <tuple>
#include <utility>

namespace {

// The step is the first line; a reason always follows it.
void ExpectStep(const QString& message, const char* step)
{
    EXPECT_TRUE(message.startsWith(QLatin1String(step) + QLatin1Char('\n'))) << message.toStdString();
    EXPECT_GT(message.size(), qsizetype(qstrlen(step) + 1)) << message.toStdString();
}

QByteArray Hash(const TestKeyStore& store, const QString& container, const QByteArray& input)
{
    QByteArray hash;
    ContainerCrypt(store.store(), container, &input, nullptr, nullptr, &hash);
    return hash;
}

// Replaces (or, with no bytes, removes) one file of a container.
void SetContainerFile(const TestKeyStore& store, const char* container, const char* file,
                      const QByteArray& bytes)
{
    QFile target(QDir(store.containerPath(QLatin1String(container))).filePath(QLatin1String(file)));
    if (bytes.isNull()) {
        ASSERT_TRUE(target.remove());
        return;
    }
    ASSERT_TRUE(target.open(QIODevice::WriteOnly));
    ASSERT_EQ(target.write(bytes), bytes.size());
}

} // namespace

TEST(CryptHelper, HashMatchesPublishedVectorsAndAnIndependentImplementation)
{
    TestKeyStore store;
    store.addContainer(QStringLiteral("signer"));

    EXPECT_EQ(Hash(store, QStringLiteral("signer"), "This is message, length=32 bytes").toHex(),
              "2cefc2f7b7bdc514e18ea57fa74ff357e7fa17d652c75f69cb1be7893ede48eb");
    EXPECT_EQ(Hash(store, QStringLiteral("signer"), "a").toHex(),
              "e74c52dd282183bf37af0079c9f78055715a103f17e3133ceff1aacf2f403011");

    // One megabyte that is not a repeating pattern of the block size.
    QByteArray large(1024 * 1024, '\0');
    quint32 state = 0x12345678;
    for (char& octet : large) {
        state = state * 1664525u + 1013904223u;
        octet = char(state >> 24);
    }
    ASSERT_TRUE(gcry_check_version(nullptr));
    QByteArray reference(32, '\0');
    gcry_md_hash_buffer(GCRY_MD_GOSTR3411_CP, reference.data(), large.constData(), size_t(large.size()));
    EXPECT_EQ(Hash(store, QStringLiteral("signer"), large).toHex(), reference.toHex());

    // The caller may hash an array into itself.
    QByteArray same = "a";
    ContainerCrypt(store.store(), QStringLiteral("signer"), &same, nullptr, nullptr, &same);
    EXPECT_EQ(same.toHex(), "e74c52dd282183bf37af0079c9f78055715a103f17e3133ceff1aacf2f403011");
}

TEST(CryptHelper, Gost2012ContainersHashAndSignWithTheirOwnAlgorithm)
{
    TestKeyStore store;
    TestKeyOptions options;
    options.algorithm = GostAlgorithm::Gost2012_256;
    store.addContainer(QStringLiteral("short"), options);
    options.algorithm = GostAlgorithm::Gost2012_512;
    store.addContainer(QStringLiteral("long"), options);
    store.addContainer(QStringLiteral("old"));
    EXPECT_EQ(ContainerAlgorithm(store.store(), QStringLiteral("short")), GostAlgorithm::Gost2012_256);
    EXPECT_EQ(ContainerAlgorithm(store.store(), QStringLiteral("long")), GostAlgorithm::Gost2012_512);
    EXPECT_EQ(ContainerAlgorithm(store.store(), QStringLiteral("old")), GostAlgorithm::Gost2001);

    // The two examples of GOST R 34.11-2012, as octets in the order the hash function takes and
    // gives them (the standard prints both as numbers, least significant octet last).
    const QByteArray first = "012345678901234567890123456789012345678901234567890123456789012";
    const QByteArray second =
        QByteArray::fromHex("d1e520e2e5f2f0e82c20d1f2f0e8e1eee6e820e2edf3f6e82c20e2e5fef2fa20f120ec"
                            "eef0ff20f1f2f0e5ebe0ece820ede020f5f0e0e1f0fbff20efebfaeafb20c8e3eef0e5e2fb");
    EXPECT_EQ(Hash(store, QStringLiteral("short"), first).toHex(),
              "9d151eefd8590b89daa6ba6cb74af9275dd051026bb149a452fd84e5e57b5500");
    EXPECT_EQ(Hash(store, QStringLiteral("short"), second).toHex(),
              "9dd2fe4e90409e5da87f53976d7405b0c0cac628fc669a741d50063c557e8f50");
    EXPECT_EQ(Hash(store, QStringLiteral("long"), first).toHex(),
              "1b54d01a4af5b9d5cc3d86d68d285462b19abc2475222f35c085122be4ba1ffa"
              "00ad30f8767b3a82384c6574f024c311e2a481332b08ef7f41797891c1646f48");
    EXPECT_EQ(Hash(store, QStringLiteral("long"), second).toHex(),
              "1e88e62226bfca6f9994f1f2d51569e0daf8475a3b0fe61a5300eee46d961376"
              "035fe83549ada2b8620fcd7c496ce5b33f0cb9dddc2b6460143b03dabac9fb28");

    for (const auto& [container, size] : {std::pair{"short", 64}, std::pair{"long", 128}}) {
        SCOPED_TRACE(container);
        QByteArray certificate, signature;
        ContainerCrypt(store.store(), QLatin1String(container), &first, &certificate, &signature, nullptr);
        ASSERT_EQ(signature.size(), size);
        EXPECT_TRUE(VerifyGostSignature(certificate, first, signature));
        EXPECT_FALSE(VerifyGostSignature(certificate, second, signature));
    }
}

TEST(CryptHelper, SignatureVerifiesWithTheContainerCertificate)
{
    TestKeyStore store;
    TestKeyOptions pem; // handed out as DER all the same
    pem.pemCertificate = true;
    const QByteArray stored = store.addContainer(QStringLiteral("signer"), pem);
    const QByteArray data = "<ds:SignedInfo>Привет</ds:SignedInfo>";

    QByteArray certificate, first, second, hash;
    ContainerCrypt(store.store(), QStringLiteral("signer"), &data, &certificate, &first, &hash);
    ContainerCrypt(store.store(), QStringLiteral("signer"), &data, nullptr, &second, nullptr);

    EXPECT_EQ(certificate, stored);
    EXPECT_EQ(hash, Hash(store, QStringLiteral("signer"), data));
    ASSERT_EQ(first.size(), 64);
    EXPECT_TRUE(VerifyGostSignature(certificate, data, first));
    EXPECT_TRUE(VerifyGostSignature(certificate, data, second));
    EXPECT_NE(first, second) << "each signature takes a fresh random value";

    for (const qsizetype position : {qsizetype(0), qsizetype(31), qsizetype(32), qsizetype(63)}) {
        QByteArray damaged = first;
        damaged[position] = char(damaged[position] ^ 0x01);
        EXPECT_FALSE(VerifyGostSignature(certificate, data, damaged)) << "octet " << position;
    }
    EXPECT_FALSE(VerifyGostSignature(certificate, data + " ", first));
    // The reversed order, as CryptoAPI itself delivers it, is not what the verifiers expect.
    QByteArray reversed = first;
    std::reverse(reversed.begin(), reversed.end());
    EXPECT_FALSE(VerifyGostSignature(certificate, data, reversed));
}

TEST(CryptHelper, OnlyASignatureReadsThePrivateKey)
{
    TestKeyStore store;
    TestKeyOptions options;
    options.password = QStringLiteral("пароль 1");
    const QByteArray der = store.addContainer(QStringLiteral("locked"), options);
    const QByteArray data = "payload";

    {
        // Neither the certificate nor the hash asks for the password.
        CountingPasswords asked(std::nullopt);
        QByteArray certificate, hash;
        ContainerCrypt(store.store(asked.provider()), QStringLiteral("locked"), &data, &certificate, nullptr,
                       nullptr);
        ContainerCrypt(store.store(asked.provider()), QStringLiteral("locked"), &data, nullptr, nullptr,
                       &hash);
        EXPECT_EQ(certificate, der);
        EXPECT_EQ(hash.size(), 32);
        EXPECT_EQ(asked.questions(), 0);
    }
    {
        CountingPasswords asked(options.password);
        QByteArray signature;
        ContainerCrypt(store.store(asked.provider()), QStringLiteral("locked"), &data, nullptr, &signature,
                       nullptr);
        EXPECT_TRUE(VerifyGostSignature(der, data, signature));
        EXPECT_EQ(asked.questions(), 1);
        EXPECT_EQ(asked.lastContainer(), QStringLiteral("locked"));
        // Nothing is remembered: the next signature asks again.
        ContainerCrypt(store.store(asked.provider()), QStringLiteral("locked"), &data, nullptr, &signature,
                       nullptr);
        EXPECT_EQ(asked.questions(), 2);
    }
    {
        // A key object asks its store's provider, once, at its first signature; a wrong password
        // or a cancel leaves it locked, to be asked again.
        std::deque<std::optional<QString>> answers{std::nullopt, QStringLiteral("wrong"), options.password};
        int questions = 0;
        ContainerKey key(store.store([&](const QString& name) {
            EXPECT_EQ(name, QStringLiteral("locked"));
            ++questions;
            std::optional<QString> answer = answers.front();
            answers.pop_front();
            return answer;
        }),
                         QStringLiteral("locked"));
        EXPECT_EQ(key.certificate(), der);
        EXPECT_EQ(key.hash(data).size(), 32);
        EXPECT_EQ(questions, 0);
        EXPECT_THROW(key.sign(data), EPasswordCancelled);
        ExpectStep(Raised<ECryptException>([&] { key.sign(data); }), "CryptAcquireContext");
        EXPECT_FALSE(key.unlocked());
        for (const QByteArray& input : {data, QByteArray("another"), QByteArray()})
            EXPECT_TRUE(VerifyGostSignature(der, input, key.sign(input)));
        EXPECT_TRUE(key.unlocked());
        EXPECT_EQ(questions, 3);
    }
    // A container that is not there fails the key object's first use as it fails ContainerCrypt.
    ContainerKey missing(store.store(), QStringLiteral("missing"));
    const QString message = Raised<ECryptException>([&] { missing.algorithm(); });
    EXPECT_TRUE(message.startsWith(QStringLiteral("CryptAcquireContext\n"))) << message.toStdString();
    EXPECT_EQ(message, Raised<ECryptException>([&] {
                  QByteArray hash;
                  ContainerCrypt(store.store(), QStringLiteral("missing"), &data, nullptr, nullptr, &hash);
              }));
}

TEST(CryptHelper, PasswordFailuresLeaveNoOutput)
{
    TestKeyStore store;
    TestKeyOptions options;
    options.password = QStringLiteral("right");
    store.addContainer(QStringLiteral("locked"), options);
    const QByteArray data = "payload";
    QByteArray certificate = "untouched", signature = "untouched", hash = "untouched";
    const auto sign = [&](const TPasswordProvider& passwords) {
        return [&, passwords] {
            ContainerCrypt(store.store(passwords), QStringLiteral("locked"), &data, &certificate, &signature,
                           &hash);
        };
    };

    {
        CountingPasswords asked(QStringLiteral("wrong"));
        ExpectStep(Raised<ECryptException>(sign(asked.provider())), "CryptAcquireContext");
        EXPECT_EQ(asked.questions(), 1) << "a wrong password is not asked again";
    }
    EXPECT_THROW(sign(CountingPasswords(std::nullopt).provider())(), EPasswordCancelled);
    // Without a password source an encrypted key cannot be used, and nothing prompts elsewhere.
    ExpectStep(Raised<ECryptException>(sign({})), "CryptAcquireContext");
    EXPECT_EQ(certificate, "untouched");
    EXPECT_EQ(signature, "untouched");
    EXPECT_EQ(hash, "untouched");
}

TEST(CryptHelper, BrokenContainersFailAtTheirStepWithNoOutput)
{
    TestKeyStore store;
    TestKeyOptions noCertificate;
    noCertificate.withCertificate = false;
    store.addContainer(QStringLiteral("bare"), noCertificate);
    TestKeyOptions foreign;
    foreign.certificateOfAnotherKey = true;
    store.addContainer(QStringLiteral("foreign"), foreign);
    for (const char* name : {"badcert", "nokey", "rsa", "ed25519", "ec"})
        store.addContainer(QLatin1String(name));
    // A 2012 key of one length with the certificate of a key of the other length.
    TestKeyOptions longer;
    longer.algorithm = GostAlgorithm::Gost2012_512;
    const QByteArray longCertificate = store.addContainer(QStringLiteral("long"), longer);
    TestKeyOptions shorter;
    shorter.algorithm = GostAlgorithm::Gost2012_256;
    store.addContainer(QStringLiteral("mixed"), shorter);
    SetContainerFile(store, "mixed", CertificateFileName, longCertificate);
    SetContainerFile(store, "badcert", CertificateFileName,
                     "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n");
    SetContainerFile(store, "nokey", KeyFileName, {});
    SetContainerFile(store, "rsa", KeyFileName,
                     "-----BEGIN RSA PRIVATE KEY-----\nAAAA\n-----END RSA PRIVATE KEY-----\n");
    {
        // A readable PKCS#8 key of another algorithm.
        const EvpPkeyPtr other(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
        const QByteArray pem = PrivateKeyPem(other.get(), QString());
        ASSERT_FALSE(pem.isEmpty());
        SetContainerFile(store, "ed25519", KeyFileName, pem);
        const EvpPkeyPtr ecdsa(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
        SetContainerFile(store, "ec", KeyFileName, PrivateKeyPem(ecdsa.get(), QString()));
    }
    // A folder outside the store must not be reachable through the name.
    store.addContainer(QStringLiteral("inner"));

    const QByteArray data = "payload";
    struct Case {
        QString container;
        bool wantCertificate;
        bool wantSignature;
        const char* step;
    };
    const Case cases[] = {
        {QStringLiteral("missing"), false, false, "CryptAcquireContext"},
        {QStringLiteral(""), false, false, "CryptAcquireContext"},
        {QStringLiteral("../") + QDir(store.path()).dirName() + QStringLiteral("/inner"), true, false,
         "CryptAcquireContext"},
        {QStringLiteral(".."), false, false, "CryptAcquireContext"},
        {QStringLiteral("nokey"), true, false, "CryptAcquireContext"},
        {QStringLiteral("rsa"), false, true, "CryptAcquireContext"},
        {QStringLiteral("ed25519"), false, true, "CryptGetKeyParam"},
        {QStringLiteral("ec"), false, true, "CryptGetKeyParam"},
        {QStringLiteral("mixed"), false, true, "CryptGetKeyParam"},
        {QStringLiteral("bare"), true, false, "CryptGetKeyParam"},
        {QStringLiteral("bare"), false, true, "CryptGetKeyParam"},
        {QStringLiteral("badcert"), true, false, "CryptGetKeyParam"},
        {QStringLiteral("foreign"), false, true, "CryptGetKeyParam"},
        {QStringLiteral("foreign"), true, true, "CryptGetKeyParam"},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.container.toStdString());
        QByteArray certificate = "untouched", signature = "untouched", hash = "untouched";
        ExpectStep(Raised<ECryptException>([&] {
                       ContainerCrypt(store.store(), item.container, &data,
                                      item.wantCertificate ? &certificate : nullptr,
                                      item.wantSignature ? &signature : nullptr, &hash);
                   }),
                   item.step);
        EXPECT_EQ(certificate, "untouched");
        EXPECT_EQ(signature, "untouched");
        EXPECT_EQ(hash, "untouched");
    }
    EXPECT_TRUE(Raised<ECryptException>([&] {
                    Hash(store, QStringLiteral("missing"), data);
                }).contains(QStringLiteral("missing")));
    // A key of another algorithm is refused naming it; a certificate of another GOST key names both.
    const auto signing = [&](const char* container) {
        return Raised<ECryptException>([&] {
            QByteArray signature;
            ContainerCrypt(store.store(), QLatin1String(container), &data, nullptr, &signature, nullptr);
        });
    };
    for (const auto& [container, expected] :
         {std::pair{"ec", "ключ не ГОСТ Р 34.10 (EC)"},
          std::pair{"ed25519", "ключ не ГОСТ Р 34.10 (ED25519)"},
          std::pair{"mixed",
                    "GOST R 34.10-2012 (256 bits), а ключ его сертификата — GOST R 34.10-2012 (512 bits)"}}) {
        const QString message = signing(container);
        EXPECT_TRUE(message.contains(QString::fromUtf8(expected))) << message.toStdString();
    }
    EXPECT_TRUE(signing("foreign").contains(QStringLiteral("другого ключа")));
}

TEST(CryptHelper, CryptCheckPassesSuccessAndNamesTheFailingStep)
{
    // A successful call leaves nothing behind that a later failure would report as its own.
    TestKeyStore store;
    store.addContainer(QStringLiteral("signer"));
    QByteArray signature;
    ContainerCrypt(store.store(), QStringLiteral("signer"), nullptr, nullptr, &signature, nullptr);

    EXPECT_EQ(CryptCheck(1, "CryptHashData"), 1);
    EXPECT_EQ(Raised<ECryptException>([] { CryptCheck(0, "CryptHashData"); }),
              QStringLiteral("CryptHashData\nA call to an OS function failed"));
    ExpectStep(Raised<ECryptException>([] { CryptCheck(-1, "CryptSignHash"); }), "CryptSignHash");
}

TEST(CryptHelper, EnumKeyContainersListsCompleteContainersInOrder)
{
    TestKeyStore store;
    QStringList names{QStringLiteral("kept")};
    EXPECT_FALSE(EnumKeyContainers(store.store(), names));
    EXPECT_EQ(names, QStringList{QStringLiteral("kept")});

    TestKeyOptions noCertificate;
    noCertificate.withCertificate = false;
    store.addContainer(QStringLiteral("Zeta"));
    store.addContainer(QStringLiteral("alpha"));
    store.addContainer(QStringLiteral("Банк"));
    store.addContainer(QStringLiteral("keyonly"), noCertificate);
    store.addContainer(QStringLiteral("certonly"));
    SetContainerFile(store, "certonly", KeyFileName, {});
    QDir(store.path()).mkdir(QStringLiteral("empty"));
    store.addContainer(QStringLiteral(".hidden"));

    EXPECT_TRUE(EnumKeyContainers(store.store(), names));
    EXPECT_EQ(names, (QStringList{QStringLiteral("kept"), QStringLiteral("Zeta"), QStringLiteral("alpha"),
                                  QStringLiteral("Банк")}));

    // A store folder that does not exist is an empty provider, not a failure.
    QStringList none;
    EXPECT_FALSE(EnumKeyContainers({store.path() + QStringLiteral("/nowhere"), {}}, none));
    EXPECT_TRUE(none.isEmpty());
}

TEST(CryptHelper, Base64LineIsOneStandardLine)
{
    EXPECT_EQ(Base64Line(QByteArray("fo")), QStringLiteral("Zm8="));
    EXPECT_EQ(Base64Line(QByteArray("\xfb\xff", 2)), QStringLiteral("+/8="));

    QByteArray hundred(100, '\0');
    for (int i = 0; i < hundred.size(); ++i)
        hundred[i] = char(i * 7);
    const QString line = Base64Line(hundred);
    EXPECT_EQ(line.size(), 136);
    EXPECT_FALSE(line.contains(QLatin1Char('\r')) || line.contains(QLatin1Char('\n')));
    EXPECT_EQ(QByteArray::fromBase64(line.toLatin1()), hundred);

    EXPECT_EQ(Base64Line(hundred.constData() + 1, 2), Base64Line(hundred.mid(1, 2)));
    QBuffer stream(&hundred);
    ASSERT_TRUE(stream.open(QIODevice::ReadOnly));
    stream.seek(hundred.size());
    EXPECT_EQ(Base64Line(stream), line) << "a stream is read from its start";
}

TEST(CryptHelper, CopyStreamBytesReplacesTheDestination)
{
    QByteArray sourceBytes = "abc";
    QBuffer source(&sourceBytes);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    source.seek(2);

    QByteArray destinationBytes = "0123456789";
    QBuffer destination(&destinationBytes);
    ASSERT_TRUE(destination.open(QIODevice::ReadWrite));
    destination.seek(5);
    CopyStreamBytes(&source, &destination, true);
    EXPECT_EQ(destinationBytes, "cba");
    EXPECT_EQ(destination.pos(), 0);

    CopyStreamBytes(&source, &destination, false);
    EXPECT_EQ(destinationBytes, "abc");

    CopyStreamBytes(nullptr, &destination, true);
    EXPECT_EQ(destinationBytes, "abc");

    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    file.write("a much longer old content");
    CopyStreamBytes(&source, &file, true);
    EXPECT_EQ(file.pos(), 0);
    EXPECT_EQ(file.readAll(), "cba");
}
