#pragma once
// The PDF entry of the list of book formats: "PDF" files (and documents of
// the older type name "com.adobe.pdf") are read by CPDFDocument and shown
// in the PDF view; their cover is the first page. Registered by the
// program's wiring at start-up.
#include "formats/BookFormats.h"

namespace wf {

const BookFormat& pdfBookFormat();

} // namespace wf
