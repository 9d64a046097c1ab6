#pragma once
// What CHMLib must never be handed. CHMLib (0.40) trusts the directory and
// the compression tables of a file in ways that take the whole process
// down, not just the book:
// - chm_open reads the LZX control data and divides by half its window
//   even when the data could not be read or was refused (SIGFPE); every
//   compressed read divides by the blocks between resets it gives, which
//   may be none (SIGFPE);
// - a window that is no power of two from 2^15 to 2^21 leaves it without
//   a decompressor, which the first compressed read then uses (SIGSEGV);
// - a reset table that states blocks of 0 bytes is divided by on every
//   compressed read (SIGFPE); one that states blocks of 4 GiB or more has
//   them kept in buffers of the size cut to 32 bits (read past, written
//   past);
// - an object whose storage space is neither 0 nor 1 is read as compressed
//   whatever the file says (the same tables, unchecked);
// - an index page (PMGI) that leads back to itself makes every lookup
//   through it loop for ever;
// - an entry that runs past the end of its directory page is read on from
//   memory after the page.
// chmLibMayOpen reads the headers and the directory the way CHMLib does,
// following every index entry (not only those a lookup would take), and
// answers false for a file that holds any of these, or headers CHMLib would
// not read either. Such a file is then no CHM file to us.
//
// Any thread; reads the file through a handle of its own.
#include <QString>

namespace wf {

bool chmLibMayOpen(const QString& path);

} // namespace wf
