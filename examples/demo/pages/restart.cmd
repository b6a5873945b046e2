/* Skyline Editor/2 setup: restart the system so that CONFIG.SYS takes effect */
call inst_reboot
/* Still here: the system could not be restarted from the installer. */
call inst_mesg 'The system could not be restarted. Please restart it yourself so that the changes to CONFIG.SYS take effect.'
call inst_exit
