// SPDX-License-Identifier: GPL-3.0-or-later
#include "remote/WebTls.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QSslKey>

#include "platform/Files.h"

namespace zrk {
namespace {

struct BioFree {
    void operator()(BIO* b) const { BIO_free(b); }
};
struct X509Free {
    void operator()(X509* x) const { X509_free(x); }
};
struct KeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};

// Never asks for a passphrase: without this, OpenSSL would ask on the
// terminal for the key of an encrypted file.
int NoPassphrase(char*, int, int, void*) { return 0; }

std::unique_ptr<BIO, BioFree> MemoryOf(const QByteArray& bytes) {
    return std::unique_ptr<BIO, BioFree>(BIO_new_mem_buf(bytes.constData(), static_cast<int>(bytes.size())));
}

// Whether the private key in `keyPem` is the one of the first certificate
// in `certificatePem`.
bool KeyIsTheCertificates(const QByteArray& certificatePem, const QByteArray& keyPem) {
    const auto certificateBio = MemoryOf(certificatePem);
    const auto keyBio = MemoryOf(keyPem);
    if (!certificateBio || !keyBio) return false;
    const std::unique_ptr<X509, X509Free> certificate(
        PEM_read_bio_X509(certificateBio.get(), nullptr, NoPassphrase, nullptr));
    const std::unique_ptr<EVP_PKEY, KeyFree> key(PEM_read_bio_PrivateKey(keyBio.get(), nullptr, NoPassphrase, nullptr));
    const bool fits = certificate && key && X509_check_private_key(certificate.get(), key.get()) == 1;
    // What failed is said by the caller; OpenSSL's own record of it would
    // only confuse the next caller of OpenSSL on this thread.
    ERR_clear_error();
    return fits;
}

// The bytes of the file `setting` names, or the message why not.
std::optional<QByteArray> ReadTlsFile(const char* setting, const std::string& path, QString* error) {
    FileReadError why;
    const std::optional<std::string> bytes = ReadSmallFile(path, kMaxTlsFileBytes, &why);
    if (!bytes) {
        if (error)
            *error = QStringLiteral("Web page: cannot read %1 \"%2\": %3.")
                         .arg(QLatin1String(setting), QString::fromStdString(path), QString::fromStdString(why.why));
        return std::nullopt;
    }
    return QByteArray::fromStdString(*bytes);
}

}  // namespace

std::optional<QSslConfiguration> WebTlsConfiguration(const std::string& certificatePath, const std::string& keyPath,
                                                     QString* error) {
    const auto fail = [error](const QString& message) -> std::optional<QSslConfiguration> {
        if (error) *error = message;
        return std::nullopt;
    };
    if (certificatePath.empty() || keyPath.empty())
        return fail(QStringLiteral("Web page: WebCertificate and WebKey must both name PEM files; %1 is not set.")
                        .arg(certificatePath.empty() ? QStringLiteral("WebCertificate") : QStringLiteral("WebKey")));
    const std::optional<QByteArray> certificatePem = ReadTlsFile("WebCertificate", certificatePath, error);
    if (!certificatePem) return std::nullopt;
    const std::optional<QByteArray> keyPem = ReadTlsFile("WebKey", keyPath, error);
    if (!keyPem) return std::nullopt;

    const QList<QSslCertificate> chain = QSslCertificate::fromData(*certificatePem, QSsl::Pem);
    if (chain.isEmpty() || chain.front().isNull())
        return fail(QStringLiteral("Web page: WebCertificate \"%1\" holds no PEM certificate.")
                        .arg(QString::fromStdString(certificatePath)));
    QSslKey key(*keyPem, QSsl::Rsa, QSsl::Pem);
    if (key.isNull()) key = QSslKey(*keyPem, QSsl::Ec, QSsl::Pem);
    if (key.isNull())
        return fail(QStringLiteral("Web page: WebKey \"%1\" holds no PEM private key (RSA or EC, not encrypted).")
                        .arg(QString::fromStdString(keyPath)));
    if (!KeyIsTheCertificates(*certificatePem, *keyPem))
        return fail(QStringLiteral("Web page: the key in WebKey \"%1\" is not the key of the certificate in "
                                   "WebCertificate \"%2\", so the page is not served.")
                        .arg(QString::fromStdString(keyPath), QString::fromStdString(certificatePath)));

    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificateChain(chain);
    configuration.setPrivateKey(key);
    configuration.setProtocol(QSsl::SecureProtocols);
    return configuration;
}

}  // namespace zrk
