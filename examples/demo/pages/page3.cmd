/* Skyline Editor/2 setup, page 3 of 6: the packages */
parse arg previous

/* From the licence page only with the licence accepted. */
if inst_findvar('page') = 'licence' then do
  if inst_querycheck(inst_findvar('licence box')) = 0 then do
    call inst_mesg 'Please read the licence agreement and check "I accept" to continue.'
    return 0
  end
  call inst_savevar 'licence', 1
end
call inst_savevar 'page', 'packages'

call page_window 'Packages'
t = zt_text_new('Skyline Editor/2 comes in four packages. Press Next to choose the ones to install.', 130)
call zt_window_set_style t, ZT_DT_WORDBREAK, ZT_DT_WORDBREAK
call zt_box_pack_start right, t, 440, 40, 1, 0, 4
call describe 'Skyline Editor', 'the editor, its libraries, plug-in filters and online help (2.3 MB)'
call describe 'Documentation', 'the user guide, the reference and the HTML help pages (1.7 MB)'
call describe 'Sample Drawings', 'eighty-four drawings to learn from and to reuse (1.5 MB)'
call describe 'Language Packs', 'messages and help in eight further languages (0.6 MB)'
call zt_box_pack_start right, 0, 10, 10, 1, 1, 0

call button_row 'page2.cmd', 'Next', 'page4.cmd'
call show_page
return 0

describe:
  parse arg name, text
  g = zt_groupbox_new(BOXVERT, 8, name)
  d = zt_text_new(translate(left(text, 1)) || substr(text, 2) || '.', 0)
  call zt_box_pack_start g, d, 400, 18, 1, 0, 2
  call zt_box_pack_start right, g, 440, 44, 1, 0, 2
  return

/* The page frame: the setup bitmap on the left, a heading and the page's
   controls on the right (in `right`). */
page_window:
  parse arg heading
  call zt_window_destroy previous
  flags = ZT_FCF_TITLEBAR + ZT_FCF_SYSMENU + ZT_FCF_DLGBORDER + ZT_FCF_TASKLIST
  w = zt_window_new(HWND_DESKTOP, INSTALLER_TITLE, flags)
  outer = zt_box_new(BOXHORZ, 8)
  call zt_box_pack_start w, outer, 0, 0, 1, 1, 0
  pic = zt_bitmap_new(100)
  call zt_window_set_bitmap pic, 2001
  call zt_box_pack_start outer, pic, 100, 275, 0, 0, 4
  right = zt_box_new(BOXVERT, 0)
  call zt_box_pack_start outer, right, 450, 330, 1, 1, 0
  h = zt_text_new(heading, 100)
  call zt_window_set_font h, '14.WarpSans Bold'
  call zt_window_set_color h, ZT_CLR_DARKBLUE, ZT_CLR_PALEGRAY
  call zt_box_pack_start right, h, 440, 30, 1, 0, 4
  return

/* Back (when a script is given), the forward button and Cancel. */
button_row:
  parse arg back_script, forward, forward_script
  row = zt_box_new(BOXHORZ, 0)
  call zt_box_pack_start row, 0, 10, 30, 1, 0, 0
  if back_script <> '' then do
    b = zt_button_new('Back', 201)
    call zt_box_pack_start row, b, 80, 28, 0, 0, 4
    call inst_setbutton b, back_script
  end
  b = zt_button_new(forward, 202)
  call zt_box_pack_start row, b, 80, 28, 0, 0, 4
  call inst_setbutton b, forward_script
  b = zt_button_new('Cancel', 203)
  call zt_box_pack_start row, b, 80, 28, 0, 0, 4
  call inst_setbutton b, 'exit'
  call zt_box_pack_start right, row, 440, 36, 1, 0, 0
  return

show_page:
  width = 600
  height = 380
  call inst_setwindow w
  x = (zt_screen_width() - width) % 2
  y = (zt_screen_height() - height) % 2
  call zt_window_set_pos_size w, x, y, width, height
  call zt_window_show w
  return
