/*
 * Encrypts and decrypts byte buffers with AES-CBC, hashes them with MD5 and SHA-256, and converts
 * them to Base64 or hex text and back from Base64. Both cipher directions meet in aesCbc, which
 * calls OpenSSL through one table of function pointers filled on first use and shared from then
 * on. A cipher or Base64 decoding that fails returns no value.
 */
#include "platform/crypto/Crypto.h"

#include <dlfcn.h>
#include <openssl/evp.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <memory>
#include <type_traits>

namespace crypto {
namespace {

// The system's crypto library serves the ciphers only, and is loaded at the first cipher rather than with the
// program: mapping and relocating so large a library cost every start most of a millisecond before its first
// frame, while nothing is enciphered before the message channel opens. Digests come from Qt, loaded anyway.
struct CipherLibrary {
  decltype(&EVP_CIPHER_CTX_new) contextNew = nullptr;
  decltype(&EVP_CIPHER_CTX_free) contextFree = nullptr;
  decltype(&EVP_CipherInit_ex) init = nullptr;
  decltype(&EVP_CipherUpdate) update = nullptr;
  decltype(&EVP_CipherFinal_ex) finish = nullptr;
  decltype(&EVP_aes_128_cbc) aes128 = nullptr;
  decltype(&EVP_aes_192_cbc) aes192 = nullptr;
  decltype(&EVP_aes_256_cbc) aes256 = nullptr;
};

// The library's functions, or null when it cannot be loaded (every cipher then fails). It stays loaded for the
// life of the process.
const CipherLibrary* cipherLibrary() {
  // The static is initialised once, even when several threads arrive together. A failed load is
  // kept too, so later calls return null without trying again.
  static const std::optional<CipherLibrary> library = []() -> std::optional<CipherLibrary> {
    void* handle = dlopen(KOLUMTA_CRYPTO_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!handle) return std::nullopt;
    CipherLibrary l;
    bool complete = true;
    const auto bind = [&](auto& function, const char* name) {
      function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(handle, name));
      // One missing symbol leaves this false for good, so callers never get a table with a null
      // entry.
      complete = complete && function;
    };
    bind(l.contextNew, "EVP_CIPHER_CTX_new");
    bind(l.contextFree, "EVP_CIPHER_CTX_free");
    bind(l.init, "EVP_CipherInit_ex");
    bind(l.update, "EVP_CipherUpdate");
    bind(l.finish, "EVP_CipherFinal_ex");
    bind(l.aes128, "EVP_aes_128_cbc");
    bind(l.aes192, "EVP_aes_192_cbc");
    bind(l.aes256, "EVP_aes_256_cbc");
    if (!complete) return std::nullopt;
    return l;
  }();
  return library ? &*library : nullptr;
}

// The key length in bytes alone picks the variant: 16 gives AES-128, 24 AES-192, 32 AES-256. Null
// for other lengths makes aesCbc return no value.
const EVP_CIPHER* cipherForKey(const CipherLibrary& l, std::size_t keyLength) {
  switch (keyLength) {
    case 16: return l.aes128();
    case 24: return l.aes192();
    case 32: return l.aes256();
    default: return nullptr;
  }
}

std::optional<Bytes> aesCbc(const Bytes& input, const Bytes& key, const Bytes& iv, bool encrypt) {
  // OpenSSL reads the IV through a bare pointer with no length, so its one block of 16 bytes must
  // be checked here.
  if (iv.size() != 16) return std::nullopt;
  const CipherLibrary* l = cipherLibrary();
  if (!l) return std::nullopt;
  const EVP_CIPHER* cipher = cipherForKey(*l, key.size());
  if (!cipher) return std::nullopt;
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(l->contextNew(), l->contextFree);
  if (!ctx) return std::nullopt;
  if (l->init(ctx.get(), cipher, nullptr, key.data(), iv.data(), encrypt ? 1 : 0) != 1) return std::nullopt;
  // OpenSSL's default padding adds 1 to 16 bytes when encrypting: 5 bytes become 16, and 16 become
  // 32. One spare block therefore covers the output.
  Bytes out(input.size() + 16);
  int written = 0;
  if (l->update(ctx.get(), out.data(), &written, input.data(), static_cast<int>(input.size())) != 1) {
    return std::nullopt;
  }
  int last = 0;
  // Writes the final block behind what update produced. When decrypting, it fails if the padding
  // is malformed, as a wrong key usually makes it.
  if (l->finish(ctx.get(), out.data() + written, &last) != 1) return std::nullopt;
  out.resize(static_cast<std::size_t>(written + last));
  return out;
}

Bytes digest(QCryptographicHash::Algorithm algorithm, const Bytes& data) {
  const QByteArray sum = QCryptographicHash::hash(
      QByteArrayView(reinterpret_cast<const char*>(data.data()), static_cast<qsizetype>(data.size())), algorithm);
  return Bytes(sum.begin(), sum.end());
}

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::optional<Bytes> aesCbcEncrypt(const Bytes& plain, const Bytes& key, const Bytes& iv) {
  return aesCbc(plain, key, iv, true);
}

std::optional<Bytes> aesCbcDecrypt(const Bytes& cipher, const Bytes& key, const Bytes& iv) {
  // Padded CBC output is one or more whole blocks, so other lengths are refused before the library
  // is loaded.
  if (cipher.empty() || cipher.size() % 16 != 0) return std::nullopt;
  return aesCbc(cipher, key, iv, false);
}

Bytes md5(const Bytes& data) { return digest(QCryptographicHash::Md5, data); }
Bytes sha256(const Bytes& data) { return digest(QCryptographicHash::Sha256, data); }

std::string base64Encode(const Bytes& data) {
  std::string out;
  out.reserve((data.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= data.size(); i += 3) {
    // Three bytes form 24 bits, read as four 6-bit indices: 4D 61 6E gives 19, 22, 5, 46, hence
    // "TWFu".
    const unsigned v = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  const std::size_t rest = data.size() - i;
  // Eight bits need two characters, the second filled up with zero bits: 4D gives "TQ==".
  if (rest == 1) {
    const unsigned v = data[i] << 16;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += "==";
  } else if (rest == 2) {
    const unsigned v = (data[i] << 16) | (data[i + 1] << 8);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

std::optional<Bytes> base64Decode(std::string_view text) {
  Bytes out;
  unsigned buffer = 0;
  int bits = 0;
  int count = 0;
  for (char c : text) {
    if (c == '=') break;
    const int v = sextet(c);
    // Characters outside the alphabet, such as line breaks, are skipped and not counted.
    if (v < 0) continue;
    // Old bits may shift out at the top: only the lowest `bits` bits are still unread.
    buffer = (buffer << 6) | static_cast<unsigned>(v);
    bits += 6;
    ++count;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>((buffer >> bits) & 0xFF));
    }
  }
  // A lone last character carries 6 bits, too few for a byte. Remainders of 2 or 3 pass, so
  // padding is optional.
  if (count % 4 == 1) return std::nullopt;
  return out;
}

std::string hex(const Bytes& data) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(data.size() * 2);
  for (auto b : data) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

}  // namespace crypto
