// The sequential layer. The interface library, which is opened after it, looks for this mark in the
// global scope where it finds no threading library loaded from its own folder.
extern "C" const bool zeb_standin_sequential = true;
