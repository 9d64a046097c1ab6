#pragma once
// Where a PDF's outline entries and links lead, as libqpdf reads the file:
// the explicit destination an entry names, through its "/Dest" or a GoTo
// action, by name through the catalog's name tree or its older dictionary.
// For the files that read PDFs with libqpdf only (their headers are C++17
// for clang: see CMakeLists.txt); the file is untrusted, and a damaged one
// throws qpdf's exceptions, which the callers catch.
//
// How much of an outline is read, for every reader of one: hostile
// outlines have millions of entries or nest without end.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

namespace wf::PdfDestinations {

// A destination by its name (a name or a string); null when the book has none of that name.
QPDFObjectHandle namedDestination(QPDF& in, QPDFObjectHandle name);
// The explicit destination array of an entry or a link annotation
// ("/Dest", or a GoTo action's "/D"), names and dictionaries followed a
// few steps; null for none.
QPDFObjectHandle entryDestination(QPDF& in, QPDFObjectHandle item);

} // namespace wf::PdfDestinations
