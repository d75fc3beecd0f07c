#pragma once

#include <QString>

// True only for an executable, regular, 64-bit little-endian x86-64 ELF file
// (executable or shared object) reached without following any symbolic link.
// A pure predicate: it reports no reason and changes nothing.
bool isNativeElf(const QString& path);
