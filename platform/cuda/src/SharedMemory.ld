/* Gathers the thread-local storage of objects compiled from .cu files, which is their
   __shared__ data, between two markers of the block executor, so that its strict mode can
   poison it at every block start. Added to the default script, just after .tdata. */
SECTIONS
{
  .tbss.morvalen_shared : {
    KEEP(*(morvalen_shared.begin))
    *.cu.o(.tbss .tbss.* .tdata .tdata.*)
    *:*.cu.o(.tbss .tbss.* .tdata .tdata.*)
    KEEP(*(morvalen_shared.end))
  }
}
INSERT AFTER .tdata;
