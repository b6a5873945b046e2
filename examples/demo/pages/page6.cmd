/* Skyline Editor/2 setup, page 6 of 6: the end of the installation */
parse arg previous
call inst_savevar 'page', 'complete'

/* A copy of the readme stays in the temporary directory for later. */
call inst_grabfile 'README.TXT'

call page_window 'Setup Complete'
t = zt_text_new('Skyline Editor/2 has been installed in' inst_findvar('path')'.', 160)
call zt_window_set_style t, ZT_DT_WORDBREAK, ZT_DT_WORDBREAK
call put t, 440, 40, 1, 0, 4
t = zt_text_new('The changes to CONFIG.SYS take effect when the system restarts. Press Restart',
  'to restart it now, or Finish to restart it later yourself.', 161)
call zt_window_set_style t, ZT_DT_WORDBREAK, ZT_DT_WORDBREAK
call put t, 440, 56, 1, 0, 4
t = zt_text_new('Read Me shows what is new in this version. A copy of it is in your temporary directory.', 162)
call zt_window_set_style t, ZT_DT_WORDBREAK, ZT_DT_WORDBREAK
call put t, 440, 176, 1, 1, 4

/* Boxes go into the page before their controls, which so get the page
   as their owner and reach it with their notifications. */
row = zt_box_new(BOXHORZ, 0)
call put row, 440, 36, 1, 0, 0
b = zt_button_new('Read Me', 204)
call zt_box_pack_start row, b, 80, 28, 0, 0, 4
call inst_setbutton b, 'readme.cmd'
call zt_box_pack_start row, 0, 10, 30, 1, 0, 0
b = zt_button_new('Restart', 205)
call zt_box_pack_start row, b, 80, 28, 0, 0, 4
call inst_setbutton b, 'restart.cmd'
b = zt_button_new('Finish', 206)
call zt_box_pack_start row, b, 80, 28, 0, 0, 4
call inst_setbutton b, 'finish.cmd'
call show_page
return 0

/* The page frame: the setup bitmap on the left, a heading and the page's
   controls on the right (in `right`, packed by `put`). Every page's
   controls fit into 450 x 370, so every page has the same size. */
page_window:
  parse arg heading
  call zt_window_destroy previous
  flags = ZT_FCF_TITLEBAR + ZT_FCF_SYSMENU + ZT_FCF_DLGBORDER + ZT_FCF_TASKLIST
  w = zt_window_new(HWND_DESKTOP, INSTALLER_TITLE, flags)
  outer = zt_box_new(BOXHORZ, 8)
  call zt_box_pack_start w, outer, 0, 0, 1, 1, 0
  left = zt_box_new(BOXVERT, 0)
  call zt_box_pack_start outer, left, 108, 370, 0, 1, 0
  pic = zt_bitmap_new(100)
  call zt_window_set_bitmap pic, 2001
  call zt_box_pack_start left, pic, 100, 275, 0, 0, 4
  call zt_box_pack_start left, zt_text_new('', 0), 100, 79, 0, 1, 4
  right = zt_box_new(BOXVERT, 0)
  call zt_box_pack_start outer, right, 450, 370, 1, 1, 0
  h = zt_text_new(heading, 100)
  call zt_window_set_font h, '14.WarpSans Bold'
  call zt_window_set_color h, ZT_CLR_DARKBLUE, ZT_CLR_PALEGRAY
  call put h, 440, 30, 1, 0, 4
  return

put:
  parse arg item, item_width, item_height, item_hsize, item_vsize, item_pad
  call zt_box_pack_start right, item, item_width, item_height, item_hsize, item_vsize, item_pad
  return

show_page:
  width = 2 * 8 + 108 + 450 + 6
  height = 2 * 8 + 370 + 30
  call inst_setwindow w
  x = (zt_screen_width() - width) % 2
  y = (zt_screen_height() - height) % 2
  call zt_window_set_pos_size w, x, y, width, height
  call zt_window_show w
  return
