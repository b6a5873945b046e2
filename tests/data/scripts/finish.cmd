/* Ends the installer */
call inst_exit
