/* Closing page: a Done button that ends the installer */
w = zt_window_new(HWND_DESKTOP, 'Finished', ZT_FCF_TITLEBAR + ZT_FCF_DLGBORDER)
v = zt_box_new(BOXVERT, 4)
call zt_box_pack_start w, v, 0, 0, 1, 1, 0
t = zt_text_new('Installation complete', 1)
call zt_box_pack_start v, t, 300, 40, 1, 1, 4
d = zt_button_new('Done', 2)
call zt_box_pack_start v, d, 80, 30, 0, 0, 4
call inst_setbutton d, 'exit'
call zt_window_set_pos_size w, 200, 200, 400, 200
call zt_window_show w
return 0
