#pragma once

#include <QString>

// Code signatures of an application bundle, our own scheme since Linux has no
// bundle signing: the bundle holds a manifest listing the SHA-256 of every
// file under it, one line "<64 lower-case hex digits>  <path>\n" per file in
// byte order of the paths (paths relative to the bundle, '/' between their
// parts; the format of sha256sum), and an Ed25519 signature over the
// manifest's bytes. scripts/sign-bundle makes both.
namespace BundleSignature {

inline constexpr char kManifestPath[] = "Contents/_CodeSignature/Manifest";
inline constexpr char kSignaturePath[] = "Contents/_CodeSignature/Manifest.sig";

// Checks the bundle against the Ed25519 public key in the PEM file: the
// signature must verify, every regular file under the bundle (but the two
// above) must be listed with its digest, nothing listed may be missing, every
// folder must hold a listed file (the manifest names a folder only as the
// parent of a file), and the bundle may hold no symbolic link, no special
// file and no listed path that leaves it. Empty when the bundle is accepted,
// else the reason.
QString Verify(const QString &bundlePath, const QString &publicKeyPemPath);

} // namespace BundleSignature
