/* The halt of calls nesting without end, trapped: the run is left */
signal on halt
call r
exit
r: signal on halt; call r
halt: call r
