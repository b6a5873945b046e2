/* Skyline Editor/2 setup: the readme in a viewer window */
call inst_viewfile 'README.TXT'
return 0
