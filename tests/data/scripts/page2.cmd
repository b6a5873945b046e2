/* Packages, then the destination */
parse arg previous
if inst_packages() = 0 then return 1
call zt_window_destroy previous
w = zt_window_new(HWND_DESKTOP, 'Destination', ZT_FCF_TITLEBAR + ZT_FCF_SYSMENU + ZT_FCF_DLGBORDER)
v = zt_box_new(BOXVERT, 4)
call zt_box_pack_start w, v, 0, 0, 1, 1, 0
c = zt_container_new(10)
call zt_box_pack_start v, c, 300, 150, 1, 1, 4
e = zt_entryfield_new(INSTALLER_PATH, 11)
call zt_box_pack_start v, e, 300, 30, 1, 0, 4
l = zt_listbox_new(12, 0)
call zt_box_pack_start v, l, 300, 80, 1, 0, 4
n = zt_button_new('Install', 13)
call zt_box_pack_start v, n, 80, 30, 0, 0, 4
call inst_setwindow w
call inst_setdircontainer c, e, l
call inst_setbutton n, 'page3.cmd'
call inst_savevar 'path entry', e
call zt_window_set_pos_size w, 50, 50, 400, 420
call zt_window_show w
return 0
