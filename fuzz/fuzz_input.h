#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// Helpers the fuzz targets share: reading choices out of the input and reporting a broken
// promise.
namespace fuzz_input {

// Reads choices from the front of the input; past its end every choice is 0, so that every
// input, however short, is a complete case.
class Reader
{
public:
    Reader(const uint8_t *data, size_t size) : m_data(data), m_size(size) {}

    uint8_t byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    quint16 u16() { return quint16(byte() | (byte() << 8)); }
    quint32 u32() { return quint32(u16()) | (quint32(u16()) << 16); }
    // A number from 0 to count - 1.
    int choice(int count) { return count <= 1 ? 0 : int(u16() % count); }
    bool flag() { return byte() & 1; }
    // Up to length bytes, fewer at the input's end.
    QByteArray bytes(size_t length)
    {
        const size_t taken = qMin(length, m_size - m_at);
        const QByteArray out(reinterpret_cast<const char *>(m_data + m_at), qsizetype(taken));
        m_at += taken;
        return out;
    }
    QByteArray rest() { return bytes(m_size - m_at); }
    size_t left() const { return m_size - m_at; }

private:
    const uint8_t *m_data;
    size_t m_size;
    size_t m_at = 0;
};

// Aborts with what went wrong, the way a sanitizer finding does, so that the fuzzer keeps the
// input and the regression test fails on it.
[[noreturn]] inline void fail(const QString &what)
{
    std::fprintf(stderr, "fuzz: %s\n", what.toLocal8Bit().constData());
    std::fflush(stderr);
    std::abort();
}

// A folder of the process's own for the files the targets hand to code that reads files.
inline QString scratch_path(const QString &name)
{
    static QTemporaryDir dir;
    if (!dir.isValid())
        fail(QStringLiteral("cannot make a temporary folder"));
    return dir.filePath(name);
}

} // namespace fuzz_input
