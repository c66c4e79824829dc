! Calls vector functions as any Fortran program would. Built with 4-byte and 8-byte integers.
program caller
    implicit none
    ! Each has a neighbour that too wide a read would take in.
    integer :: n(2) = [huge(0), 1], scalar(2) = [-3, 1]
    real :: a(1) = 10, b(1) = 20, r(1) = 0
    complex(8) :: za(1) = 0, zr(1) = 0

    call vmlsetmode(5)
    call vzpowx(n(1), za, (1.5d0, -2.5d0), zr)
    call vmslinearfrac(n(1), a, b, 0.5, 1.5, 2.5, 3.5, r, 9)
    call vsunpacki(n(1), a, r, scalar(1))
    if (r(1) /= 30) error stop "the result did not arrive"
end program
