// SPDX-License-Identifier: GPL-3.0-or-later
// The certificate and key the web page is served with over TLS. The files
// WebCertificate and WebKey name are read as the settings file is read
// (regular files only, of a bounded size: a FIFO or /dev/zero in their place
// neither holds up the start nor fills the memory), and a key that is not
// the certificate's is refused at start, where every handshake would fail.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include <QSslConfiguration>
#include <QString>

namespace zrk {

// The longest certificate or key file taken: a certificate with its chain
// is a few KiB.
constexpr std::size_t kMaxTlsFileBytes = 1u << 20;

// The TLS setup for `certificatePath` (PEM: the certificate, then any of its
// chain) and `keyPath` (PEM: its private key, RSA or EC, not encrypted);
// nothing, and the message in `error` ("Web page: …"), when either is not
// set, a file cannot be read, holds no certificate or key, or the key is not
// the certificate's.
std::optional<QSslConfiguration> WebTlsConfiguration(const std::string& certificatePath, const std::string& keyPath,
                                                     QString* error);

}  // namespace zrk
