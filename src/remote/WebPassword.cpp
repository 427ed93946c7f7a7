// SPDX-License-Identifier: GPL-3.0-or-later
#include "remote/WebPassword.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QList>
#include <QPasswordDigestor>
#include <QRandomGenerator>

namespace zrk {
namespace {

// Turns a password into one line of text for storage and checks a later try against such a line.
// Both ways run through Derive, so the hash function and the 32-byte length agree, while rounds
// and salt are read back from the line itself.
constexpr char kScheme[] = "pbkdf2-sha256";
constexpr int kSaltBytes = 16;
constexpr int kHashBytes = 32;
// Bounds of the rounds a stored password may name.
constexpr int kFewestIterations = 1000;
constexpr int kMostIterations = 10000000;

QByteArray Derive(std::string_view password, const QByteArray& salt, int iterations) {
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256,
                                              QByteArray(password.data(), static_cast<qsizetype>(password.size())),
                                              salt, iterations, kHashBytes);
}

}  // namespace

// '$' is not a base64 character, so the four parts split apart again without escapes. At 60000
// rounds the line has 13 + 1 + 5 + 1 + 24 + 1 + 44 = 89 characters.
std::string HashWebPassword(std::string_view password, int iterations) {
    QByteArray salt(kSaltBytes, '\0');
    QRandomGenerator::system()->generate(salt.begin(), salt.end());
    const QByteArray hash = Derive(password, salt, iterations);
    return std::string(kScheme) + "$" + std::to_string(iterations) + "$" + salt.toBase64().toStdString() + "$" +
           hash.toBase64().toStdString();
}

bool CheckWebPassword(std::string_view password, std::string_view stored) {
    const QList<QByteArray> parts = QByteArray(stored.data(), static_cast<qsizetype>(stored.size())).split('$');
    if (parts.size() != 4 || parts[0] != kScheme) return false;
    bool ok = false;
    const int iterations = parts[1].toInt(&ok);
    // Tested before deriving, since the rounds set how long Derive runs: 20000000 is refused at
    // once.
    if (!ok || iterations < kFewestIterations || iterations > kMostIterations) return false;
    const QByteArray salt = QByteArray::fromBase64(parts[2]);
    const QByteArray expected = QByteArray::fromBase64(parts[3]);
    // The loop below reads 32 bytes of `expected`, so a shorter hash must stop here.
    if (salt.size() < 8 || expected.size() != kHashBytes) return false;
    const QByteArray hash = Derive(password, salt, iterations);
    // Compared in a time that does not depend on where they differ.
    unsigned char diff = 0;
    for (qsizetype i = 0; i < kHashBytes; ++i) diff |= static_cast<unsigned char>(hash[i] ^ expected[i]);
    return diff == 0;
}

}  // namespace zrk
