/* Sample program */
say "Hello from the sample program."
