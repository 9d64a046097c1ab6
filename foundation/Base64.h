#pragma once
// Base64 with the standard alphabet ("A"-"Z", "a"-"z", "0"-"9", "+", "/",
// padding "="). The FB2 reader decodes the images a book carries inline
// with it, so decoding is lenient: anything outside the alphabet (line
// breaks, blanks, "=" and stray bytes) is skipped, and padding is never
// checked. Pure functions; any thread.
//
// The two plain functions hand back a buffer from malloc that the caller
// frees; the byte-array forms are what the rest of the program uses.
#include <QByteArray>
#include <QString>

#include <cstddef>
#include <limits>

namespace wf {

// Passed as the length to measure a zero-terminated input.
inline constexpr size_t kBase64MeasureLength = std::numeric_limits<size_t>::max();

// The decoded bytes of length characters at bytes (or up to the first NUL
// when length is kBase64MeasureLength), in a new malloc buffer; *outLength
// gets their count. Null (and 0) only when the buffer can't be had.
unsigned char* base64DecodeBytes(const void* bytes, size_t length, size_t* outLength);
// The characters of the encoded bytes in a new malloc buffer, ended by a NUL
// that *outLength does not count. With lineBreaks a CR LF follows every 64
// characters when more input follows. Null (and 0) only when the buffer
// can't be had or its size would not fit.
char* base64EncodeBytes(const void* bytes, size_t length, bool lineBreaks, size_t* outLength);

namespace Base64 {

// The decoded bytes of the text. A text that is not pure ASCII decodes to
// nothing (an empty array): one stray character costs that data, never more.
QByteArray dataFromBase64String(const QString& string);
// The same over text already in bytes (as a parser hands it over), with
// the same rule for bytes above 0x7F.
QByteArray dataFromBase64Bytes(const QByteArray& ascii);
// The data encoded with a CR LF after every 64 characters.
QString base64EncodedString(const QByteArray& data);
// Takes over a buffer from malloc: the result holds its bytes and the buffer
// is freed. A null buffer or a length of 0 gives a null array and the buffer
// is left to the caller. (Qt's byte arrays can't adopt a foreign buffer, so
// the bytes are copied once; what counts for callers is that they no
// longer own the buffer.)
QByteArray dataWithBytesNoCopySafe(void* buffer, size_t length);

} // namespace Base64

} // namespace wf
