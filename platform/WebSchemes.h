#pragma once

namespace wf {

// Declares the book content schemes "opeb" and "itss" to the web engine. Must
// run in main() before the application object exists.
void registerBookSchemes();

} // namespace wf
