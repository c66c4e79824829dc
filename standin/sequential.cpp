// The sequential layer. The interface library, which is opened after it, looks for this mark.
extern "C" const bool zeb_standin_sequential = true;
