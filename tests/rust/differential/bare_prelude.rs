// A module without the implicit prelude, naming everything by its path.
#[no_implicit_prelude]
mod bare {
    #[::lantern_instrument::instrument]
    pub /*async*/ fn f(n: u8) -> ::std::result::Result<u8, ::std::string::String> {
        ::std::result::Result::Ok(n)
    }
}

pub fn main() {
    println!("{:?}", crate::support::run(bare::f(1)));
}
