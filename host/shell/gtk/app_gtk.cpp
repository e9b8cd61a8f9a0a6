// GTK backend (in progress).
