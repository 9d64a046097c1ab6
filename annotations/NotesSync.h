#pragma once
// Copies between the local folders and the cloud folder for notes, book
// caches and covers.

// At launch with cloud sync on: merge the cloud notes folder into the local one.
void syncNotesFromCloud();
// At quit when the cloud switch changes: copy the book cache files (".xhtml",
// ".html", ".css", ".toc") or the covers ("cover_…") from local to cloud
// (toCloud) or from cloud to local (removing the local file first).
void syncCloudCache(bool toCloud);
void syncCloudCovers(bool toCloud);
