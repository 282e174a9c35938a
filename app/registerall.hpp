// One place that makes every function reachable by name and joins the
// runtime's pieces: the expression language sees the session's tables, keys
// compile through the expression language, MAXROW()/MAXCOL() read the
// terminal. Programs, developer tools and tests call it once before they
// open a table or evaluate a stored text.
#pragma once

namespace app {

// Registers the runtime's functions, the table functions, the tools, the
// window manager, the start-up services and the application's own families,
// and installs the bindings between them. Calling it again re-registers and
// re-installs; nothing is lost.
void RegisterAll();

}  // namespace app
