/*
 * Decides whether a path names a native x86-64 ELF program. The file is opened through link-free
 * directory descriptors, so no symbolic link is followed and the file checked is the one read. The
 * path is split into directory and name, the file is opened relative to the directory and checked
 * with fstat, and then its first 64 bytes are matched against the ELF header fields.
 */
#include "core/native_program.hpp"

#include "core/link_free.hpp"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <cstdint>

namespace {

constexpr qint64 ElfHeaderSize = 64;

std::uint32_t littleEndian(const QByteArray& bytes, int offset, int width) {
    std::uint32_t value = 0;
    // Assembles width bytes from offset, highest byte first; for example, bytes 0x3E 0x00 at
    // offset 18 give 62.
    for (int i = width - 1; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[offset + i]);
    return value;
}

bool isX86_64ElfHeader(const QByteArray& header) {
    if (header.size() < ElfHeaderSize) return false;
    if (!header.startsWith("\x7f"
                           "ELF"))
        return false;
    // Bytes 4 to 6 are the ELF class, the data encoding and the identification version.
    const bool identification = header[4] == 2 /* 64-bit */ && header[5] == 1 /* little-endian */ && header[6] == 1;
    const std::uint32_t type = littleEndian(header, 16, 2);
    // Offset 20 holds e_version and offset 52 holds e_ehsize, which must equal the 64-byte header
    // size.
    return identification && (type == 2 || type == 3) && littleEndian(header, 18, 2) == 62 /* x86-64 */ &&
           littleEndian(header, 20, 4) == 1 && littleEndian(header, 52, 2) == ElfHeaderSize;
}

}  // namespace

bool isNativeElf(const QString& path) {
    if (path.isEmpty() || path.contains(QChar(u'\0'))) return false;
    if (!QFileInfo(path).isExecutable()) return false;

    const qsizetype slash = path.lastIndexOf(u'/');
    // For example, "game" gives the directory "." and "/game" gives "/"; a trailing slash leaves
    // an empty name, which is refused.
    const QString directory = slash < 0 ? QStringLiteral(".") : slash == 0 ? QStringLiteral("/") : path.left(slash);
    const QString name = slash < 0 ? path : path.mid(slash + 1);
    if (name.isEmpty()) return false;

    const FileDescriptor dir(openDirectory(directory));
    if (!dir.valid()) return false;
    // O_NONBLOCK keeps a FIFO named like a program from blocking the open.
    const FileDescriptor file(
        ::openat(dir.get(), name.toLocal8Bit().constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (!file.valid()) return false;

    struct stat status {};
    // fstat on the opened descriptor checks the same file that is later read; it must be regular
    // and have at least one execute bit set.
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) || (status.st_mode & 0111) == 0) return false;

    QFile reader;
    // DontCloseHandle leaves closing the descriptor to file.
    if (!reader.open(file.get(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) return false;
    return isX86_64ElfHeader(reader.read(ElfHeaderSize));
}
