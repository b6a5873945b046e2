/* Calls that nest without end: error 11, once the crash of the interpreter */
call r 1
exit
r: procedure; call r arg(1) + 1
