/* Skyline Editor/2 setup: the end */
call inst_exit
