/* Regression: GETCALLSTACK inside a called routine brought the interpreter down. */
call inner
return 0
inner:
  call getcallstack 's.'
  x = getcallstack('s.')
  return
