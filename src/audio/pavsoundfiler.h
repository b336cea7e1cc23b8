#pragma once
// The Pd object "pavsoundfiler": "read [flags] filename array..." loads a sound
// file of the virtual file system (content packs and documents) into arrays.

// Adds the class to the running Pd engine; call with Pd locked, once libpd is
// initialised. Later calls do nothing.
void pavsoundfiler_setup();
