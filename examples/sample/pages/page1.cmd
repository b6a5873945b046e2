/* Sample installer, page 1: a placeholder that only greets. */
say "Sample Installer 1.0"
return 0
