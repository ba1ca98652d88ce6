// The instance layer library; its units are the other files of this folder.
